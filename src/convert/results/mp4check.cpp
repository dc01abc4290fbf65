// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an MP4 file's boxes to tell a complete one-track AAC file.
#include "convert/results/mp4check.h"

#include <QFile>
#include <QList>

#include <limits>

namespace pelloran {

namespace {

// Packs four characters big-endian, so fourcc("moov") equals be32 read over those four bytes in a
// file.
constexpr quint32 fourcc(const char (&s)[5]) {
    return quint32(quint8(s[0])) << 24 | quint32(quint8(s[1])) << 16 | quint32(quint8(s[2])) << 8 |
           quint32(quint8(s[3]));
}

// More boxes than any encoder writes at the top level, and more index than a
// ringtone (or a very long song) ever needs: past these the file is not ours.
constexpr int kMaxTopLevelBoxes = 10000;
// The moov contents are read into memory whole; this caps that read at 64 MiB.
constexpr qint64 kMaxIndexBytes = 64 * 1024 * 1024;

// MPEG-4 audio and the three MPEG-2 AAC profiles.
bool isAacObjectType(int type) {
    return type == 0x40 || type == 0x66 || type == 0x67 || type == 0x68;
}

// Worded to follow "the result ", like ResultAudit's problem.
const QString kNotMp4 = QStringLiteral("is not an MP4 file");
const QString kCutShort = QStringLiteral("is cut short");
const QString kNoIndex =
    QStringLiteral("has no index (moov box): the encoder did not finish writing it");
const QString kDamaged = QStringLiteral("has a damaged index");

// No bounds check: each caller first makes sure `at + 4` lies inside `d`.
quint32 be32(const QByteArray& d, qint64 at) {
    const auto* p = reinterpret_cast<const quint8*>(d.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

quint64 be64(const QByteArray& d, qint64 at) {
    return quint64(be32(d, at)) << 32 | be32(d, at + 4);
}

quint16 be16(const QByteArray& d, qint64 at) {
    const auto* p = reinterpret_cast<const quint8*>(d.constData()) + at;
    return quint16(quint16(p[0]) << 8 | p[1]);
}

// Unprintable bytes show as '?', so a strange type still gives a one-line message.
QString typeText(quint32 type) {
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((type >> shift) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? QLatin1Char(c) : QLatin1Char('?');
    }
    return text;
}

struct Box {
    quint32 type = 0;
    // Offsets are into the buffer being parsed; in auditIndex that is the moov contents, so 0 is
    // the first byte after moov's header.
    qint64 body = 0;  // where the contents start
    qint64 end = 0;   // one past the last byte
};

// The boxes that tile [begin, end) of `d`; false when one does not fit.
bool childBoxes(const QByteArray& d, qint64 begin, qint64 end, QList<Box>* out) {
    // Each box must start where the last one ended, and the last must end exactly at `end`.
    qint64 at = begin;
    while (at < end) {
        if (end - at < 8) {
            return false;
        }
        // A size of 1 means a 64-bit size follows the type; a size of 0 means the box runs to the
        // end of the range.
        quint64 size = be32(d, at);
        qint64 header = 8;
        if (size == 1) {
            if (end - at < 16) {
                return false;
            }
            size = be64(d, at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(end - at);
        }
        // A size below the header length would let `at` stop or go back, so it is rejected along
        // with overruns. Example: 100 bytes left and a box claiming 120 gives false.
        if (size < quint64(header) || size > quint64(end - at)) {
            return false;
        }
        out->append({be32(d, at + 4), at + header, at + qint64(size)});
        at += qint64(size);
    }
    return true;
}

const Box* findBox(const QList<Box>& boxes, quint32 type) {
    for (const Box& b : boxes) {
        if (b.type == type) {
            return &b;
        }
    }
    return nullptr;
}

// The children of `box`, or nullopt when they do not fit.
std::optional<QList<Box>> inside(const QByteArray& d, const Box& box, qint64 skip = 0) {
    QList<Box> boxes;
    // `skip` steps over fields that come before the children, e.g. stsd's version, flags and entry
    // count (8 bytes).
    if (box.body + skip > box.end || !childBoxes(d, box.body + skip, box.end, &boxes)) {
        return std::nullopt;
    }
    return boxes;
}

// Seconds from an mvhd or mdhd box; nullopt when it declares no length.
std::optional<double> headerSeconds(const QByteArray& d, const Box& box, bool* damaged) {
    const qint64 length = box.end - box.body;
    if (length < 4) {
        *damaged = true;
        return std::nullopt;
    }
    // Version 1 has 64-bit creation and modification times, so the timescale sits at 20 and the
    // duration at 24. Version 0 has them at 12 and 16. Example: timescale 44100 and duration
    // 1323000 give 30.0 s.
    const int version = quint8(d[box.body]);
    quint32 timescale = 0;
    quint64 duration = 0;
    if (version == 1) {
        if (length < 32) {
            *damaged = true;
            return std::nullopt;
        }
        timescale = be32(d, box.body + 20);
        duration = be64(d, box.body + 24);
        // An all-ones duration is taken as no length, not as damage.
        if (duration == std::numeric_limits<quint64>::max()) {
            return std::nullopt;
        }
    } else {
        if (length < 20) {
            *damaged = true;
            return std::nullopt;
        }
        timescale = be32(d, box.body + 12);
        duration = be32(d, box.body + 16);
        if (duration == std::numeric_limits<quint32>::max()) {
            return std::nullopt;
        }
    }
    // A zero timescale would divide by zero; a zero duration declares no length.
    if (timescale == 0 || duration == 0) {
        return std::nullopt;
    }
    return double(duration) / timescale;
}

// The timescale of an mvhd or mdhd box (units per second), 0 when it has none.
quint32 headerTimescale(const QByteArray& d, const Box& box) {
    // Uses the same offsets as headerSeconds, but needs only enough bytes for the timescale.
    const qint64 length = box.end - box.body;
    if (length < 4) {
        return 0;
    }
    const int version = quint8(d[box.body]);
    if (version == 1) {
        return length < 24 ? 0 : be32(d, box.body + 20);
    }
    return length < 16 ? 0 : be32(d, box.body + 12);
}

// Reads one descriptor header of an esds box: its tag and the length that follows.
bool descriptor(const QByteArray& d, qint64& at, qint64 end, int tag, qint64* length) {
    // The length takes up to 4 bytes, 7 bits each, and a set high bit means another byte follows.
    // Example: 0x81 0x00 gives 128, and 0x80 0x80 0x80 0x22 gives 34.
    if (at >= end || quint8(d[at]) != tag) {
        return false;
    }
    ++at;
    *length = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= end) {
            return false;
        }
        const quint8 c = quint8(d[at++]);
        *length = *length << 7 | (c & 0x7f);
        if (!(c & 0x80)) {
            break;
        }
    }
    return true;
}

// The object type of the decoder named in an esds box; -1 when it cannot be read.
int esdsObjectType(const QByteArray& d, const Box& esds) {
    // The descriptor length is read but not used for bounds; the checks against esds.end keep
    // every read inside the box.
    qint64 at = esds.body + 4;  // version and flags
    qint64 length = 0;
    if (!descriptor(d, at, esds.end, 0x03, &length) || at + 3 > esds.end) {
        return -1;
    }
    // The flags byte follows the 2-byte stream id.
    const quint8 flags = quint8(d[at + 2]);
    at += 3;  // ES_ID, flags
    if (flags & 0x80) {
        at += 2;  // depends on another stream
    }
    if (flags & 0x40) {
        if (at >= esds.end) {
            return -1;
        }
        at += 1 + quint8(d[at]);  // URL
    }
    if (flags & 0x20) {
        at += 2;  // OCR stream
    }
    if (!descriptor(d, at, esds.end, 0x04, &length) || at >= esds.end) {
        return -1;
    }
    // The first byte of the second descriptor's body is the object type.
    return quint8(d[at]);
}

struct AudioTrack {
    quint32 format = 0;
    int objectType = -1;
    quint64 samples = 0;
    // Compared with the file's size to tell whether sample data was written.
    quint64 lastChunk = 0;  // the highest data offset the index names
    std::optional<double> seconds;
    quint32 entryRate = 0;  // the sample entry's rate, 0 when it gives none
    quint32 timescale = 0;  // the media header's
};

// Reads an audio track's sample table; false when it is damaged.
bool readSampleTable(const QByteArray& d, const Box& stbl, AudioTrack* track) {
    const auto boxes = inside(d, stbl);
    if (!boxes) {
        return false;
    }
    const Box* stsd = findBox(*boxes, fourcc("stsd"));
    if (!stsd) {
        return false;
    }
    // Only the first sample entry is looked at.
    const auto entries = inside(d, *stsd, 8);
    if (!entries || entries->isEmpty()) {
        return false;
    }
    const Box& entry = entries->first();
    track->format = entry.type;
    if (track->format == fourcc("mp4a")) {
        // A sound sample entry: 28 bytes of fields (more in QuickTime's versions 1
        // and 2), then boxes, esds among them (or inside "wave").
        if (entry.end - entry.body < 28) {
            return false;
        }
        // The sound entry's version follows eight bytes of reserved and reference fields.
        const int version = be16(d, entry.body + 8);
        // A 16.16 number; version 2 keeps the real rate elsewhere and 1 here.
        if (version < 2) {
            // A 16.16 rate keeps its whole part in the top 16 bits: 0xAC440000 >> 16 = 44100.
            track->entryRate = be32(d, entry.body + 24) >> 16;
        }
        // 28 bytes of fields for version 0, 16 more for version 1, 36 more for version 2; the
        // children start after them.
        const qint64 fields = version == 1 ? 44 : version == 2 ? 64 : 28;
        const auto children = inside(d, entry, fields);
        if (!children) {
            return false;
        }
        const Box* esds = findBox(*children, fourcc("esds"));
        if (!esds) {
            if (const Box* wave = findBox(*children, fourcc("wave"))) {
                const auto waveChildren = inside(d, *wave);
                if (waveChildren) {
                    esds = findBox(*waveChildren, fourcc("esds"));
                    if (esds) {
                        track->objectType = esdsObjectType(d, *esds);
                    }
                }
            }
        } else {
            track->objectType = esdsObjectType(d, *esds);
        }
        // A sound track whose mp4a entry has no readable object type counts as damaged. Other
        // formats pass here and are reported as not AAC in auditIndex.
        if (!esds || track->objectType < 0) {
            return false;
        }
    }

    if (const Box* stsz = findBox(*boxes, fourcc("stsz"))) {
        if (stsz->end - stsz->body < 12) {
            return false;
        }
        // The sample count comes after version/flags and a 4-byte size field, in both stsz and
        // stz2.
        track->samples = be32(d, stsz->body + 8);
    } else if (const Box* stz2 = findBox(*boxes, fourcc("stz2"))) {
        if (stz2->end - stz2->body < 12) {
            return false;
        }
        track->samples = be32(d, stz2->body + 8);
    } else {
        return false;
    }

    const Box* stco = findBox(*boxes, fourcc("stco"));
    const Box* co64 = findBox(*boxes, fourcc("co64"));
    const Box* chunks = stco ? stco : co64;
    if (!chunks || chunks->end - chunks->body < 8) {
        return false;
    }
    // stco holds 32-bit offsets and co64 64-bit ones; stco wins when both are present.
    const qint64 width = stco ? 4 : 8;
    const quint64 count = be32(d, chunks->body + 4);
    // Dividing instead of multiplying avoids overflow. Example: 20 bytes of entries at width 4
    // allow at most 5.
    if (count > quint64(chunks->end - chunks->body - 8) / quint64(width)) {
        return false;
    }
    for (quint64 i = 0; i < count; ++i) {
        const qint64 at = chunks->body + 8 + qint64(i) * width;
        const quint64 offset = stco ? be32(d, at) : be64(d, at);
        track->lastChunk = std::max(track->lastChunk, offset);
    }
    return true;
}

// Checks the contents of the moov box against a file of `fileSize` bytes.
Mp4Audit auditIndex(const QByteArray& d, qint64 fileSize) {
    // `d` is the body of moov, so mvhd and trak are found at its top level.
    Mp4Audit audit;
    QList<Box> boxes;
    if (!childBoxes(d, 0, d.size(), &boxes)) {
        audit.problem = kDamaged;
        return audit;
    }
    const Box* mvhd = findBox(boxes, fourcc("mvhd"));
    if (!mvhd) {
        audit.problem = kDamaged;
        return audit;
    }
    bool damaged = false;
    // A movie header with no length is not damage; one too short to read is.
    std::optional<double> movieSeconds = headerSeconds(d, *mvhd, &damaged);

    QList<AudioTrack> audio;
    quint32 otherStream = 0;
    for (const Box& trak : boxes) {
        if (trak.type != fourcc("trak")) {
            continue;
        }
        const auto trakBoxes = inside(d, trak);
        const Box* mdia = trakBoxes ? findBox(*trakBoxes, fourcc("mdia")) : nullptr;
        const auto mdiaBoxes = mdia ? inside(d, *mdia) : std::nullopt;
        const Box* hdlr = mdiaBoxes ? findBox(*mdiaBoxes, fourcc("hdlr")) : nullptr;
        // The handler type sits at body+8, after version/flags and a 4-byte field.
        if (!hdlr || hdlr->end - hdlr->body < 12) {
            damaged = true;
            continue;
        }
        const quint32 handler = be32(d, hdlr->body + 8);
        if (handler == fourcc("text") || handler == fourcc("sbtl")) {
            continue;  // chapters beside the sound
        }
        if (handler != fourcc("soun")) {
            // Only the first non-audio handler is kept, for the message.
            otherStream = otherStream ? otherStream : handler;
            continue;
        }
        AudioTrack track;
        const Box* mdhd = findBox(*mdiaBoxes, fourcc("mdhd"));
        const Box* minf = findBox(*mdiaBoxes, fourcc("minf"));
        const auto minfBoxes = minf ? inside(d, *minf) : std::nullopt;
        const Box* stbl = minfBoxes ? findBox(*minfBoxes, fourcc("stbl")) : nullptr;
        // A sound track with a missing or unreadable table marks the index damaged and is left out
        // of `audio`.
        if (!mdhd || !stbl || !readSampleTable(d, *stbl, &track)) {
            damaged = true;
            continue;
        }
        track.seconds = headerSeconds(d, *mdhd, &damaged);
        track.timescale = headerTimescale(d, *mdhd);
        audio.append(track);
    }

    // Only one problem is reported, and this order decides which: damage first, the cut-short
    // index last.
    if (damaged) {
        audit.problem = kDamaged;
    } else if (audio.isEmpty()) {
        audit.problem = QStringLiteral("holds no audio");
    } else if (otherStream) {
        audit.problem =
            QStringLiteral("holds a stream that is not audio (%1)").arg(typeText(otherStream));
    } else if (audio.size() > 1) {
        audit.problem = QStringLiteral("holds %1 audio streams, not one").arg(audio.size());
    } else if (audio[0].format != fourcc("mp4a")) {
        audit.problem =
            QStringLiteral("holds audio that is not AAC (%1)").arg(typeText(audio[0].format));
    } else if (!isAacObjectType(audio[0].objectType)) {
        audit.problem = QStringLiteral("holds audio that is not AAC (MPEG-4 object type 0x%1)")
                            .arg(audio[0].objectType, 2, 16, QLatin1Char('0'));
    } else if (audio[0].samples == 0) {
        audit.problem = QStringLiteral("holds no audio samples");
    } else if (audio[0].lastChunk >= quint64(fileSize)) {
        audit.problem = kCutShort + QStringLiteral(" (its index points past its end)");
    }
    // A length is given even when a problem is set: the movie header's first, then the track's
    // media header.
    audit.seconds = movieSeconds ? movieSeconds : audio.isEmpty() ? std::nullopt : audio[0].seconds;
    if (!audio.isEmpty()) {
        // The sample entry's rate is preferred, with the media timescale as the fallback. Values
        // above 1,000,000 are not taken as a rate.
        const quint32 rate = audio[0].entryRate ? audio[0].entryRate : audio[0].timescale;
        if (rate > 0 && rate <= 1000000) {
            audit.sampleRate = int(rate);
        }
    }
    return audit;
}

}  // namespace

// Walks the top-level boxes, reading only up to 16 header bytes of each, then reads the moov body
// whole and hands it to auditIndex. `read` may return fewer bytes than asked at the end.
Mp4Audit auditMp4(qint64 size, const ByteReader& read) {
    Mp4Audit audit;
    qint64 at = 0;
    std::optional<Box> moov;
    for (int count = 0; at < size; ++count) {
        if (count == kMaxTopLevelBoxes) {
            audit.problem = kNotMp4;
            return audit;
        }
        const QByteArray head = read(at, 16);
        if (head.size() < 8) {
            // Too few bytes for the first box means this is not MP4; on a later box it means the
            // file stops mid-header.
            audit.problem = count == 0 ? kNotMp4 : kCutShort;
            return audit;
        }
        const quint32 type = be32(head, 4);
        // The first box must be ftyp, or the file is not taken as MP4.
        if (count == 0 && type != fourcc("ftyp")) {
            audit.problem = kNotMp4;
            return audit;
        }
        quint64 boxSize = be32(head, 0);
        qint64 header = 8;
        if (boxSize == 1) {
            if (head.size() < 16) {
                audit.problem = kCutShort;
                return audit;
            }
            boxSize = be64(head, 8);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = quint64(size - at);  // runs to the end of the file
        }
        if (boxSize < quint64(header)) {
            audit.problem = count == 0 ? kNotMp4 : kDamaged;
            return audit;
        }
        // A box reaching past the file's end means its contents were never all written.
        if (boxSize > quint64(size - at)) {
            audit.problem = kCutShort;
            return audit;
        }
        if (type == fourcc("moov")) {
            // A second moov makes the index ambiguous, so it counts as damage.
            if (moov) {
                audit.problem = kDamaged;
                return audit;
            }
            moov = Box{type, at + header, at + qint64(boxSize)};
        }
        at += qint64(boxSize);
    }
    // Reached only when `size` is 0 or less: an empty file.
    if (at == 0) {
        audit.problem = kNotMp4;
        return audit;
    }
    if (!moov) {
        audit.problem = kNoIndex;
        return audit;
    }
    const qint64 indexSize = moov->end - moov->body;
    // Checked before reading, so a huge declared moov is never loaded.
    if (indexSize > kMaxIndexBytes) {
        audit.problem = kDamaged;
        return audit;
    }
    const QByteArray index = read(moov->body, indexSize);
    // A short read here means the file ended inside moov.
    if (index.size() != indexSize) {
        audit.problem = kCutShort;
        return audit;
    }
    return auditIndex(index, size);
}

Mp4Audit auditMp4(const QByteArray& bytes) {
    return auditMp4(bytes.size(),
                    [&bytes](qint64 offset, qint64 length) { return bytes.mid(offset, length); });
}

Mp4Audit auditMp4File(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("cannot be read back (%1)").arg(file.errorString()), std::nullopt,
                std::nullopt};
    }
    bool failed = false;
    // Reads through the open file; a failed seek or read sets `failed` for the report below.
    const Mp4Audit audit = auditMp4(file.size(), [&](qint64 offset, qint64 length) {
        if (!file.seek(offset)) {
            failed = true;
            return QByteArray();
        }
        QByteArray bytes = file.read(length);
        // An empty read counts as a failure only when the device reports an error; plain end of
        // file is left to auditMp4.
        failed = failed || (bytes.isEmpty() && length > 0 && file.error() != QFileDevice::NoError);
        return bytes;
    });
    // A read error replaces whatever auditMp4 concluded from the bytes it got.
    if (failed) {
        return {QStringLiteral("cannot be read back (%1)").arg(file.errorString()), std::nullopt,
                std::nullopt};
    }
    return audit;
}

}  // namespace pelloran
