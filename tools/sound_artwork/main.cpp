// vexo_sound_artwork <resources folder>: synthesizes the new-post pop-up's default sound into
// Sound/Flip.wav. The output is deterministic, so re-running it leaves the committed file unchanged.
//
// "Flip.wav" is a soft two-note chime: a short note and a fourth above it a moment later, each a sine
// with a quiet octave partial, a gentle attack and a bell-like decay, the whole faded out so the
// sound ends in silence. The chime lasts under half a second; the file is padded with silence to one
// second because the notification page's test button plays only files of at least one whole second.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSampleRate = 22050;
constexpr int kBitsPerSample = 16;
constexpr int kChannels = 1;
constexpr double kFileSeconds = 1.0;
constexpr double kChimeSeconds = 0.45;
constexpr double kAttackSeconds = 0.006;
constexpr double kFadeOutSeconds = 0.08;
constexpr double kPeak = 0.45;  // of full scale: soft, never near clipping
constexpr double kPi = 3.14159265358979323846;

struct Note {
    double start;  // seconds
    double pitch;  // Hz
    double decay;  // seconds for the level to fall to 1/e
    double level;  // relative loudness
};

// E6 then A6: a rising fourth reads as a light "flip".
constexpr Note kNotes[] = {
    {0.000, 1318.51, 0.070, 0.85},
    {0.085, 1760.00, 0.110, 1.00},
};

// A raised-cosine ramp from 0 at x <= 0 to 1 at x >= 1: no corner, so no click.
double Ramp(double x)
{
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    return 0.5 - 0.5 * std::cos(kPi * x);
}

double NoteAt(const Note& note, double t)
{
    const double local = t - note.start;
    if (local < 0.0)
        return 0.0;
    const double envelope = Ramp(local / kAttackSeconds) * std::exp(-local / note.decay);
    const double phase = 2.0 * kPi * note.pitch * local;
    return note.level * envelope * (std::sin(phase) + 0.18 * std::sin(2.0 * phase));
}

std::vector<int16_t> Chime()
{
    const int total = static_cast<int>(std::lround(kFileSeconds * kSampleRate));
    const int chime = static_cast<int>(std::lround(kChimeSeconds * kSampleRate));
    std::vector<double> mix(total, 0.0);
    double loudest = 0.0;
    for (int i = 0; i < chime; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        double value = 0.0;
        for (const Note& note : kNotes)
            value += NoteAt(note, t);
        // The fade-out reaches exactly 0 at the chime's last sample.
        value *= Ramp((kChimeSeconds - t) / kFadeOutSeconds);
        mix[i] = value;
        loudest = std::max(loudest, std::abs(value));
    }
    std::vector<int16_t> samples(total, 0);
    const double scale = loudest > 0.0 ? kPeak * 32767.0 / loudest : 0.0;
    for (int i = 0; i < total; ++i)
        samples[i] = static_cast<int16_t>(std::lround(mix[i] * scale));
    return samples;
}

void Put16(std::string& out, uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A canonical 44-byte RIFF/WAVE header (one "fmt " chunk of 16 bytes, then "data") and the samples.
std::string WaveFile(const std::vector<int16_t>& samples)
{
    const uint32_t blockAlign = kChannels * kBitsPerSample / 8;
    const uint32_t dataSize = static_cast<uint32_t>(samples.size()) * blockAlign;
    std::string out;
    out += "RIFF";
    Put32(out, 36 + dataSize);
    out += "WAVE";
    out += "fmt ";
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, kChannels);
    Put32(out, kSampleRate);
    Put32(out, kSampleRate * blockAlign);
    Put16(out, blockAlign);
    Put16(out, kBitsPerSample);
    out += "data";
    Put32(out, dataSize);
    for (const int16_t sample : samples)
        Put16(out, static_cast<uint16_t>(sample));
    return out;
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path target = std::filesystem::path(argv[1]) / "Sound" / "Flip.wav";
    if (!WriteFile(target, WaveFile(Chime())))
        return 1;
    std::printf("%s\n", target.string().c_str());
    return 0;
}
