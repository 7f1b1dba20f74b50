/*
 * Helpers for tests: temporary folders, synthetic images, and writers and readers for TIFF
 * (through libtiff), headerless RAW and the KRO layout. It also has byte-level probes of JPEG and
 * PNG output, scripted dialogs, callback recorders, and fork-based runs that measure memory or
 * impose open-file limits. TPixels keeps samples interleaved, row by row, at index
 * (y*Width+x)*Channels+c. Every writer builds rows with PackRow, and every reader appends rows
 * with UnpackRow, so a reader must start from empty Samples and go top to bottom.
 */
#include "support/TestSupport.h"

#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace ombrix::test {

TTempDir::TTempDir()
{
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's own writable buffer.
    std::string tmpl = (fs::temp_directory_path() / "ombrix-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TTempDir::~TTempDir()
{
    std::error_code ec;
    // Owner permissions are added back on the top folder before removal, so a test that made it
    // unreadable or unwritable can still be cleaned up. The error_code overloads keep the
    // destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

TPixels MakePattern(uint32_t width, uint32_t height, uint8_t channels, uint8_t bits, uint32_t seed)
{
    TPixels p{width, height, channels, bits, {}};
    p.Samples.resize(size_t(width) * height * channels);
    std::mt19937 rng(seed);
    const uint32_t maxValue = bits == 8 ? 255 : 65535;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c) {
                // A gradient with noise: positions stay recognisable, neighbours differ.
                const uint32_t v = (x * 7 + y * 13 + c * 101 + rng() % 50) * (bits == 8 ? 1 : 257);
                p.Samples[(size_t(y) * width + x) * channels + c] = static_cast<uint16_t>(v % (maxValue + 1));
            }
    return p;
}

TPixels WithChannels(const TPixels& p, uint8_t channels)
{
    TPixels q{p.Width, p.Height, channels, p.Bits, {}};
    q.Samples.resize(size_t(p.Width) * p.Height * channels);
    // Channels beyond the source's are filled with the full value, such as an opaque alpha. When
    // channels is smaller than the source's count, the source's extra channels are dropped.
    const uint16_t opaque = p.Bits == 8 ? 255 : 65535;
    for (size_t i = 0; i < size_t(p.Width) * p.Height; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            q.Samples[i * channels + c] = c < p.Channels ? p.Samples[i * p.Channels + c] : opaque;
    return q;
}

TPixels Crop(const TPixels& p, uint32_t left, uint32_t top, uint32_t width, uint32_t height)
{
    TPixels q{width, height, p.Channels, p.Bits, {}};
    // Samples are pushed in row-major order, which matches the TPixels layout. The source is read
    // at (left+x, top+y), so the region is expected to lie inside p.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < p.Channels; ++c)
                q.Samples.push_back(p.At(left + x, top + y, c));
    return q;
}

namespace {

// Packs one row of samples: 8-bit as bytes, 16-bit in the requested byte order.
std::vector<uint8_t> PackRow(const TPixels& p, uint32_t y, bool msbFirst, uint8_t channels)
{
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < p.Width; ++x)
        for (uint32_t c = 0; c < channels; ++c) {
            // This lets WriteRaw (3 channels) and WriteKro (4 channels) accept any input channel
            // count. Missing channels get the full value, and surplus ones are skipped.
            const uint16_t v = c < p.Channels ? p.At(x, y, c) : (p.Bits == 8 ? 255 : 65535);
            if (p.Bits == 8) {
                row.push_back(static_cast<uint8_t>(v));
            } else if (msbFirst) {
                row.push_back(static_cast<uint8_t>(v >> 8));
                row.push_back(static_cast<uint8_t>(v));
            } else {
                row.push_back(static_cast<uint8_t>(v));
                row.push_back(static_cast<uint8_t>(v >> 8));
            }
        }
    return row;
}

// Appends Width*fileChannels samples to p. The row must hold Width*fileChannels*(Bits/8) bytes,
// and p.Bits must already be set.
void UnpackRow(TPixels& p, const uint8_t* row, bool msbFirst, uint8_t fileChannels)
{
    for (uint32_t x = 0; x < p.Width; ++x)
        for (uint32_t c = 0; c < fileChannels; ++c) {
            uint16_t v;
            if (p.Bits == 8) {
                v = *row++;
            } else {
                // With msbFirst, the bytes 0x12 0x34 give 0x1234; otherwise they give 0x3412.
                v = msbFirst ? uint16_t(row[0] << 8 | row[1]) : uint16_t(row[1] << 8 | row[0]);
                row += 2;
            }
            p.Samples.push_back(v);
        }
}

}  // namespace

void WriteTiff(const fs::path& path, const TPixels& p, TTiffFlavour flavour)
{
    const bool big = flavour == TTiffFlavour::BigTiff;
    // The "w8" mode makes libtiff write BigTIFF, and "w" writes classic TIFF.
    TIFF* t = TIFFOpen(path.c_str(), big ? "w8" : "w");
    if (!t)
        throw std::runtime_error("cannot create " + path.string());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.Width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.Height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(p.Bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(p.Channels));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    // A fourth channel is declared as unassociated alpha. Other channel counts get no extra-sample
    // tag.
    if (p.Channels == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    const bool lzw = flavour == TTiffFlavour::Lzw || flavour == TTiffFlavour::OneStripLzw;
    const bool oneStrip = flavour == TTiffFlavour::OneStrip || flavour == TTiffFlavour::OneStripLzw;
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(lzw ? COMPRESSION_LZW : COMPRESSION_NONE));
    // Unless one strip is asked for, strips hold 3 rows each. A 10-row image then has four strips
    // of 3, 3, 3 and 1 rows.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, oneStrip ? p.Height : uint32_t(3));
    for (uint32_t y = 0; y < p.Height; ++y) {
        // libtiff takes 16-bit samples in the machine's order.
        std::vector<uint8_t> row = PackRow(p, y, false, p.Channels);
        if (TIFFWriteScanline(t, row.data(), y, 0) != 1)
            throw std::runtime_error("cannot write " + path.string());
    }
    TIFFClose(t);
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // The file is truncated first. The stream state is checked only after the write, which covers
    // both a failed open and a failed write.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector rather than an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteRaw(const fs::path& path, const TPixels& p)
{
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < p.Height; ++y) {
        // RAW is headerless, 3 channels, with 16-bit samples low byte first. The file size alone
        // therefore decides the depth in ReadImage.
        auto row = PackRow(p, y, false, 3);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    WriteBytes(path, bytes);
}

void WriteKro(const fs::path& path, const TPixels& p)
{
    // The 20-byte header is "KRO" and a version byte of 1, then width, height, bits and a channel
    // count of 4, each a big-endian uint32. After it come 4-channel rows with big-endian 16-bit
    // samples.
    std::vector<uint8_t> bytes = {'K', 'R', 'O', 1};
    for (uint32_t v : {p.Width, p.Height, uint32_t(p.Bits), 4u})
        for (int s = 24; s >= 0; s -= 8)
            bytes.push_back(static_cast<uint8_t>(v >> s));
    for (uint32_t y = 0; y < p.Height; ++y) {
        auto row = PackRow(p, y, true, 4);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    WriteBytes(path, bytes);
}

int JpegFirstQuant(const fs::path& path)
{
    const std::vector<uint8_t> b = ReadBytes(path);
    // Scans past the start-of-image marker for the DQT marker FF DB. The byte at i+5 follows the
    // 2-byte length and the precision/table byte, so it is the table's first entry. For example,
    // FF DB 00 43 00 08 returns 8. The function returns -1 when no DQT is found.
    for (size_t i = 2; i + 5 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xDB)
            return b[i + 5];
    return -1;
}

TPngFacts ReadPngFacts(const fs::path& path)
{
    const std::vector<uint8_t> b = ReadBytes(path);
    std::vector<uint8_t> idat;
    uint32_t width = 0;
    uint32_t height = 0;
    // After the 8-byte signature, each chunk is a 4-byte big-endian length, a 4-byte type, the
    // data and a 4-byte CRC, hence the step of 12+len. All IDAT data is concatenated.
    for (size_t i = 8; i + 8 <= b.size();) {
        const uint32_t len = uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
        const std::string type(b.begin() + std::ptrdiff_t(i + 4), b.begin() + std::ptrdiff_t(i + 8));
        const uint8_t* data = b.data() + i + 8;
        if (type == "IHDR") {
            width = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
            height = uint32_t(data[4]) << 24 | uint32_t(data[5]) << 16 | uint32_t(data[6]) << 8 | data[7];
        }
        if (type == "IDAT")
            idat.insert(idat.end(), data, data + len);
        i += 12 + len;
    }
    TPngFacts facts;
    if (idat.size() < 2)
        return facts;
    // The top two bits of the zlib header's second byte are its level class, from 0 to 3.
    facts.ZlibLevelClass = idat[1] >> 6;
    // Assumes 8-bit RGB without interlace, so each row is one filter byte plus width*3 sample
    // bytes. A 4-pixel-wide image gives 13 bytes per row.
    const size_t rowBytes = 1 + size_t(width) * 3;
    std::vector<uint8_t> raw(rowBytes * height);
    uLongf rawSize = raw.size();
    // A failed uncompress is recorded as a non-fatal test failure, and the filter bytes are still
    // read from the buffer.
    EXPECT_EQ(uncompress(raw.data(), &rawSize, idat.data(), idat.size()), Z_OK) << path;
    for (size_t r = 0; r < height; ++r)
        facts.Filters.insert(raw[r * rowBytes]);
    return facts;
}

TPixels ReadTiff(const fs::path& path)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t)
        throw std::runtime_error("not a TIFF: " + path.string());
    TPixels p;
    uint16_t bits = 0, spp = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.Width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.Height);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    p.Bits = static_cast<uint8_t>(bits);
    p.Channels = static_cast<uint8_t>(spp);
    // The row buffer size comes from libtiff, and rows are read in order because UnpackRow
    // appends.
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize64(t)));
    for (uint32_t y = 0; y < p.Height; ++y) {
        if (TIFFReadScanline(t, row.data(), y, 0) != 1) {
            TIFFClose(t);
            throw std::runtime_error("cannot read " + path.string());
        }
        UnpackRow(p, row.data(), false, p.Channels);
    }
    TIFFClose(t);
    return p;
}

TPixels ReadRaw(const fs::path& path, uint32_t width, uint32_t height, uint8_t bits)
{
    const auto bytes = ReadBytes(path);
    TPixels p{width, height, 3, bits, {}};
    // For example, a width of 100 at 16 bits gives 600 bytes per row. A file longer than needed is
    // accepted, and the excess is ignored.
    const size_t rowBytes = size_t(width) * 3 * (bits / 8);
    if (bytes.size() < rowBytes * height)
        throw std::runtime_error("short RAW file " + path.string());
    for (uint32_t y = 0; y < height; ++y)
        UnpackRow(p, bytes.data() + rowBytes * y, false, 3);
    return p;
}

TPixels ReadKro(const fs::path& path)
{
    const auto bytes = ReadBytes(path);
    if (bytes.size() < 20)
        throw std::runtime_error("short KRO file " + path.string());
    // Offsets 4, 8 and 12 hold width, height and bits. The channel count at offset 16 is not read,
    // and the file is always treated as 4 channels.
    auto be = [&](size_t o) { return uint32_t(bytes[o]) << 24 | uint32_t(bytes[o + 1]) << 16 | uint32_t(bytes[o + 2]) << 8 | bytes[o + 3]; };
    TPixels p{be(4), be(8), 4, static_cast<uint8_t>(be(12)), {}};
    const size_t rowBytes = size_t(p.Width) * 4 * (p.Bits / 8);
    if (bytes.size() < 20 + rowBytes * p.Height)
        throw std::runtime_error("short KRO file " + path.string());
    for (uint32_t y = 0; y < p.Height; ++y)
        UnpackRow(p, bytes.data() + 20 + rowBytes * y, true, 4);
    return p;
}

TPixels ReadImage(const fs::path& path)
{
    // Files that are neither TIFF nor KRO are read as RAW, with the size taken from the file name.
    const std::string ext = UpperExtension(path.string());
    if (ext == ".TIF" || ext == ".TIFF")
        return ReadTiff(path);
    if (ext == ".KRO")
        return ReadKro(path);
    uint32_t w = 0, h = 0;
    SizeFromName(path.string(), w, h);
    const auto size = fs::file_size(path);
    // The depth is 8 bits when the file is exactly w*h*3 bytes and 16 bits otherwise. For a 4×2
    // image, 24 bytes means 8 bits and 48 bytes means 16.
    const uint8_t bits = uint64_t(w) * h * 3 == size ? 8 : 16;
    return ReadRaw(path, w, h, bits);
}

TAnswer TScriptedDialogs::AskYesNoAll(const std::string& msg)
{
    Questions.push_back(msg);
    // Every question is recorded before it is answered. Once the scripted answers run out, each
    // further question gets No.
    if (Answers.empty())
        return TAnswer::No;
    const TAnswer a = Answers.front();
    Answers.pop_front();
    return a;
}

bool TScriptedDialogs::AskRawParams(int64_t fileSize, uint32_t width, uint32_t height, TRawParams& out)
{
    RawAsks.push_back({fileSize, width, height});
    // When RawAccept is false, out is left untouched.
    if (RawAccept)
        out = RawAnswer;
    return RawAccept;
}

void TRecorder::Attach(TOmbrix& om)
{
    om.OnShowError = [this](const std::string& m) { Errors.push_back(m); };
    om.OnShowStatus = [this](const std::string& m) { Statuses.push_back(m); };
    // Each progress display clears Aborted, so an abort from an earlier step does not carry into
    // the next one.
    om.OnShowProgress = [this, &om](int32_t max, const std::string& desc) {
        Shows.emplace_back(max, desc);
        om.Aborted = false;
    };
    om.OnUpdateProgress = [this](int32_t cur) { Updates.push_back(cur); };
    om.OnHideProgress = [this] { ++Hides; };
}

void TRecorder::Attach(TJobContext& ctx)
{
    ctx.ShowError = [this](const std::string& m) { Errors.push_back(m); };
    ctx.ShowStatus = [this](const std::string& m) { Statuses.push_back(m); };
    // Unlike the TOmbrix version, this one leaves any abort state alone.
    ctx.ShowProgress = [this](int32_t max, const std::string& desc) { Shows.emplace_back(max, desc); };
    ctx.UpdateProgress = [this](int32_t cur) { Updates.push_back(cur); };
    ctx.HideProgress = [this] { ++Hides; };
}

// The lambdas capture om by reference, so om must outlive every use of ctx's callbacks. ctx also
// shares om's dialogs.
void ReportThrough(TJobContext& ctx, TOmbrix& om)
{
    ctx.ShowError = [&om](const std::string& m) { om.DoShowError(m); };
    ctx.ShowStatus = [&om](const std::string& m) { om.DoShowStatus(m); };
    ctx.ShowProgress = [&om](int32_t max, const std::string& desc) { om.DoShowProgress(max, desc); };
    ctx.UpdateProgress = [&om](int32_t cur) { om.DoUpdateProgress(cur); };
    ctx.HideProgress = [&om] { om.DoHideProgress(); };
    ctx.Dialogs = om.Boxes;
}

bool Probe(TOmbrix& om, const fs::path& path, bool ask)
{
    // InInfo is reset so that nothing from an earlier probe survives; only the file name is set
    // before ProbeFile runs.
    om.InInfo = TFileInfo{};
    om.InInfo.FileName = path.string();
    om.ProbeFile(ask);
    return om.InInfo.ImageIsOk;
}

std::string Convert(const fs::path& input, FileType kind, const fs::path& outDir, bool lzw, TDialogs* boxes)
{
    TOmbrix om;
    om.Boxes = boxes;
    om.Init();
    TRecorder rec;
    rec.Attach(om);
    // The result is empty on a failed probe, an abort or any reported error; otherwise it is the
    // output file name. The crop passed covers the whole image, and outDir gets a trailing slash.
    if (!Probe(om, input))
        return "";
    om.OutInfo.ImageType = kind;
    om.Lzw = lzw;
    om.ConvertAndCrop(0, 0, int32_t(om.InInfo.Width), int32_t(om.InInfo.Height), outDir.string() + "/", "");
    if (om.Aborted || !rec.Errors.empty())
        return "";
    return om.OutInfo.FileName;
}

// Peak resident growth, in KiB, of converting `input` in a child process.
long ChildPeakGrowthKiB(const fs::path& input, FileType kind, const fs::path& outDir)
{
    // The pipe carries one long from the child back to the parent.
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        auto statusKiB = [](const char* key) {
            std::ifstream s("/proc/self/status");
            std::string line;
            while (std::getline(s, line))
                if (line.rfind(key, 0) == 0)
                    return std::stol(line.substr(std::strlen(key)));
            return -1L;
        };
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // restart the peak from here
        const long before = statusKiB("VmRSS:");
        const std::string out = Convert(input, kind, outDir);
        // The growth is the peak after the conversion minus the resident size before it, or -1
        // when the conversion failed. _exit skips atexit handlers and static destructors in the
        // child.
        const long growth = out.empty() ? -1 : statusKiB("VmHWM:") - before;
        (void)!::write(fds[1], &growth, sizeof growth);
        ::_exit(0);
    }
    ::close(fds[1]);
    // The value stays -1 if the child dies before writing.
    long growth = -1;
    (void)!::read(fds[0], &growth, sizeof growth);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return growth;
}

namespace {

// Forks; the child sets the limit of open files `limitFor` gives for what it has open, then runs
// `job`. The exit code, or -1 when the child died of a signal.
int InChildWithLimit(const std::function<uint64_t(uint64_t used)>& limitFor, const std::function<int()>& job)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // What is open is counted under a known limit, then the limit is set.
        rlimit lim{};
        ::getrlimit(RLIMIT_NOFILE, &lim);
        // Room is measured under a known limit: min(hard limit, 1024). The count passed as used is
        // that probe limit minus OpenFileRoom().
        const rlim_t probe = std::min<rlim_t>(lim.rlim_max, 1024);
        lim = rlimit{probe, probe};
        ::setrlimit(RLIMIT_NOFILE, &lim);
        const uint64_t limit = limitFor(probe - OpenFileRoom());
        lim = rlimit{limit, limit};
        // Exit code 120 means the new limit could not be set, for example because it was above the
        // hard limit.
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0)
            ::_exit(120);
        ::_exit(job());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, so it cannot be confused with a real exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Returns the raw wait status, not the exit code, so callers can test it with WIFEXITED or
// WIFSIGNALED themselves.
int ChildStatus(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

int InChildWithFileLimit(uint64_t limit, const std::function<int()>& job)
{
    return InChildWithLimit([&](uint64_t) { return limit; }, job);
}

int InChildWithFileRoom(uint64_t room, const std::function<int()>& job)
{
    // The first limit is used+room. The loop then moves the limit by the difference, at most four
    // times. For example, with room 5 and a measured 3, the limit rises by 2.
    return InChildWithLimit([&](uint64_t used) { return used + room; },
                            [&] {
                                // Files open at or above the new limit (a pipe of the test
                                // runner's) were counted but leave the room as it is.
                                for (int i = 0; i < 4 && OpenFileRoom() != room; ++i) {
                                    rlimit lim{};
                                    ::getrlimit(RLIMIT_NOFILE, &lim);
                                    const rlim_t limit = lim.rlim_cur + room - OpenFileRoom();
                                    lim = rlimit{limit, limit};
                                    ::setrlimit(RLIMIT_NOFILE, &lim);
                                }
                                // Exit code 121 means the room never reached the requested value,
                                // and the job is not run.
                                return OpenFileRoom() == room ? job() : 121;
                            });
}

}  // namespace ombrix::test
