// SPDX-License-Identifier: GPL-3.0-or-later
// The uniform "Application Error" report and the numbered steps of the procedures
// that carry it: a failing step is reported, then the procedure goes on.
#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace pelloran {

// The procedure path texts shown on the report's second line.
namespace procs {
inline const QString loadWindow = QStringLiteral("in Pelloran2021/08/31.Form1.Form_Load ");
inline const QString addFiles = QStringLiteral("in Pelloran2021/08/31.Form1.PushButton1_Click ");
inline const QString startConverting =
    QStringLiteral("in Pelloran2021/08/31.Form1.PushButton2_Click ");
inline const QString addFolder = QStringLiteral("in Pelloran2021/08/31.Form1.PushButton3_Click ");
inline const QString clearList = QStringLiteral("in Pelloran2021/08/31.Form1.PushButton4_Click ");
inline const QString loadSamples = QStringLiteral("in Pelloran2021/08/31.Form1.PushButton5_Click ");
inline const QString browseOutputFolder =
    QStringLiteral("in Pelloran2021/08/31.Form1.PushButton7_Click ");
}  // namespace procs

QString supportEmail();
QString errorReportText(const QString& description, const QString& procedurePath, int line);
// Shows the report box: warning icon, OK only, caption "Application Error".
void showErrorReport(const QString& description, const QString& procedurePath, int line);

// Runs the statements of one reporting procedure. Each statement carries its line
// number (100 arms the report; statements follow at 102, 104 ...):
//
//     Procedure proc(procs::browseOutputFolder);
//     proc(102, [&] { folder = modalUi().chooseFolder(...); });
//     if (proc.test(104, [&] { return folder.isEmpty(); })) ...
//
// A statement that throws is reported with its line and counts as done; a condition
// that throws is reported and counts as met.
class Procedure {
public:
    explicit Procedure(QString path) : path_(std::move(path)) {}

    void operator()(int line, const std::function<void()>& statement);
    bool test(int line, const std::function<bool()>& condition);

    const QString& path() const { return path_; }
    int reports() const { return reports_; }

private:
    void report(int line, const std::exception_ptr& error);

    QString path_;
    int reports_ = 0;
};

}  // namespace pelloran
