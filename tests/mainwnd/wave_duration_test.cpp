// The playing time read from WAVE headers: well-formed files of several lengths and layouts, and
// broken ones that must answer 0 without reading past their end.
#include "mainwnd/wave_duration.h"
#include "option_page_test_support.h"
#include "platform/paths.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>

using namespace optiontest;

namespace {

struct WaveCase {
    const char* name;
    QByteArray bytes;
    int seconds;
};

QByteArray Samples(int count)
{
    return QByteArray(count, '\0');
}

// 44.1 kHz stereo 16-bit: 176400 bytes a second.
WaveChunk CdFormat()
{
    return FormatChunk(44100, 2, 16);
}

std::vector<WaveCase> Cases()
{
    QByteArray extendedFormat = CdFormat().body + QByteArray(2, '\0');  // a format chunk of 18 bytes
    return {
        {"one_second", WaveBytes({CdFormat(), {"data", Samples(176400)}}), 1},
        {"two_and_a_half_seconds", WaveBytes({CdFormat(), {"data", Samples(441000)}}), 2},
        {"half_a_second", WaveBytes({CdFormat(), {"data", Samples(88200)}}), 0},
        {"eight_bit_mono_three_seconds", SilentWave(3000), 3},
        {"chunk_before_data", WaveBytes({CdFormat(), {"LIST", "INFOabcd"}, {"data", Samples(352800)}}), 2},
        // An odd-sized chunk is followed by its pad byte; the next chunk starts after it.
        {"odd_chunk_padded", WaveBytes({CdFormat(), {"note", "abc"}, {"data", Samples(529200)}}), 3},
        {"upper_case_data_id", WaveBytes({FormatChunk(8000, 1, 8), {"DATA", Samples(16000)}}), 2},
        {"extended_format_chunk", WaveBytes({{"fmt ", extendedFormat}, {"data", Samples(176400)}}), 1},
        // The data chunk's declared size counts, not the bytes that follow it.
        {"declared_size_counts", WaveBytes({CdFormat(), {"data", Samples(4), 1764000}}), 10},
        {"byte_rate_zero", WaveBytes({FormatChunk(8000, 1, 8, 0), {"data", Samples(16000)}}), 0},
        {"no_data_chunk", WaveBytes({CdFormat(), {"junk", "abcd"}}), 0},
        {"format_chunk_shorter_than_its_fields",
         WaveBytes({{"fmt ", Samples(16), 4}, {"data", Samples(8000)}}), 0},
        {"chunk_size_past_the_end",
         WaveBytes({CdFormat(), {"junk", "ab", 0xFFFFFFF0}, {"data", Samples(10)}}), 0},
        {"header_cut_in_format", WaveBytes({CdFormat(), {"data", Samples(176400)}}).left(30), 0},
        {"header_cut_in_data_header", WaveBytes({CdFormat(), {"data", Samples(176400)}}).left(40), 0},
        {"empty_file", QByteArray(), 0},
        {"text_file", QByteArray("this is not a sound at all, only some words in a file"), 0},
    };
}

class WaveDurationTest : public vexo::test::PrivateHomeTest {};

TEST_F(WaveDurationTest, FilesAndDevicesGiveWholeSecondsOfTheDataChunk)
{
    for (const WaveCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const QString path = home().tempDir() + QStringLiteral("/") + QString::fromLatin1(c.name) + ".wav";
        ASSERT_TRUE(WriteFile(path, c.bytes));
        EXPECT_EQ(GetWaveDuration(path), c.seconds);

        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        EXPECT_EQ(GetWaveDuration(buffer), c.seconds);
        EXPECT_LE(buffer.pos(), bytes.size());
    }
}

TEST_F(WaveDurationTest, PathsThatNameNoReadableFileGiveZero)
{
    const QString folder = home().tempDir() + QStringLiteral("/folder.wav");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {QString(), home().tempDir() + QStringLiteral("/missing.wav"), folder}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(GetWaveDuration(path), 0);
    }
}

// The pop-up's default sound as the program finds it beside its executable: a canonical 16-bit mono
// 22050 Hz file of one whole second (so the notification page's test button plays it), a chime that
// fades in from silence and back to silence within its first half second.
TEST(ProgramSoundTest, FlipIsACanonicalOneSecondWaveThatFadesInAndOut)
{
    const QString path = platform::ResourceFolder() + QStringLiteral("Sound/Flip.wav");
    EXPECT_EQ(GetWaveDuration(path), 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 44);
    const auto u32 = [&bytes](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const auto u16 = [&bytes](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const struct {
        const char* field;
        quint32 value;
        quint32 expected;
    } header[] = {
        {"RIFF size", u32(4), quint32(bytes.size() - 8)},
        {"format chunk size", u32(16), 16},
        {"PCM", u16(20), 1},
        {"channels", u16(22), 1},
        {"sample rate", u32(24), 22050},
        {"byte rate", u32(28), 44100},
        {"block align", u16(32), 2},
        {"bits", u16(34), 16},
        {"data size", u32(40), quint32(bytes.size() - 44)},
    };
    EXPECT_EQ(bytes.mid(0, 4), "RIFF");
    EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(bytes.mid(36, 4), "data");
    for (const auto& h : header)
        EXPECT_EQ(h.value, h.expected) << h.field;

    std::vector<int> samples;
    for (int at = 44; at + 1 < bytes.size(); at += 2)
        samples.push_back(qFromLittleEndian<qint16>(bytes.constData() + at));
    ASSERT_EQ(samples.size(), 22050u);
    int peak = 0;
    for (const int s : samples)
        peak = std::max(peak, std::abs(s));
    // Clearly audible, yet soft and never clipped.
    EXPECT_GT(peak, 32767 / 5);
    EXPECT_LT(peak, 32767 * 3 / 4);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), [](int s) { return s != 0; });
    const int end = static_cast<int>(samples.rend() - last);
    EXPECT_LE(end, 22050 / 2) << "the chime is short";
    // Both ends ramp: the first and last few milliseconds stay far below the peak, so nothing clicks.
    for (int i = 0; i < 22; ++i) {
        EXPECT_LT(std::abs(samples[i]), peak / 20) << "sample " << i;
        EXPECT_LT(std::abs(samples[end - 1 - i]), peak / 20) << "sample " << end - 1 - i;
    }
}

}  // namespace
