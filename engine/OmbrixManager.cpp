// The engine record's streams: opening the input, creating the output in any kind, and moving
// scan lines. Each engine owns the line buffers of the files it opened.
#include "engine/OmbrixManager.h"

#include "engine/Dialogs.h"
#include "engine/ImageReader.h"
#include "engine/LibTiff4.h"
#include "engine/MappedInput.h"
#include "engine/Messages.h"
#include "engine/OmbrixUtils.h"
#include "engine/TiffStripWriter.h"
#include "engine/WriteJpegPng.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace ombrix {


namespace {

std::unique_ptr<uint8_t[]> AllocLine(uint64_t bytes)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

// The line size of a description, or 0 when it cannot be addressed.
uint32_t LineBytes(const TFileInfo& info)
{
    const uint32_t bpp = PixelBytes(info.Channels, info.Bits);
    if (bpp == 0 || info.Width == 0 || info.Width > kMaxSide)
        return 0;
    const uint64_t bytes = uint64_t(info.Width) * bpp;
    return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

// The bytes that removing the file would give back to its volume: none for a missing file, a
// link or a file with other names.
int64_t ReclaimableBytes(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return 0;
    return static_cast<int64_t>(st.st_blocks) * 512;
}

// The new file is written beside the old one and replaces it by a rename, so both must fit.
// Headers and TIFF overhead are not counted. When only the old one's blocks make room, the old
// file is removed before the new one is written, and the user is told so.
struct TOutRoom {
    bool Exists = false;
    bool BothFit = false;
    bool RemoveFirst = false;
};

TOutRoom RoomFor(const std::string& full, uint64_t need)
{
    TOutRoom room;
    room.Exists = ::access(full.c_str(), F_OK) == 0;
    const int64_t free = FreeDiskSpace(DirectoryOf(full));
    const int64_t reclaimable = room.Exists ? ReclaimableBytes(full) : 0;
    room.BothFit = free > static_cast<int64_t>(need);
    room.RemoveFirst = !room.BothFit && reclaimable > 0 && free > static_cast<int64_t>(need) - reclaimable;
    return room;
}

// "<file>: <what went wrong>", the line a failure's message is followed by. The file is the one
// the user knows: an output's final name, never the temporary one it is written under.
std::string FileReason(const std::string& file, const std::string& why)
{
    if (why.empty())
        return {};
    return file.empty() ? why : file + ": " + why;
}

// What the system said about a TIFF call that just failed: the system error behind it when
// there is one (errno is cleared before each such call, so a stale one is not taken), else the
// library's own text, where the temporary name reads as the final one.
std::string TiffReason(int err, const std::string& temp, const std::string& final)
{
    std::string text = TakeTiffError();
    if (err != 0)
        return FileReason(final, std::strerror(err));
    if (!temp.empty())
        for (size_t p = text.find(temp); p != std::string::npos; p = text.find(temp, p + final.size()))
            text.replace(p, temp.size(), final);
    return FileReason(final, text);
}

// The first failure of a job is the one it ends on: what closing its output says afterwards
// does not replace it.
void NoteReason(std::string& reason, std::string text)
{
    if (reason.empty())
        reason = std::move(text);
}

void RemoveFile(const std::string& path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

}  // namespace

// A TIFF input read through a memory map of the file. libtiff then decodes a strip straight
// from the map instead of reading the whole strip into a buffer first, and the pages it has
// used are handed back every few lines: an image stored as one huge compressed strip is read
// in a few lines' worth of memory. Pages dropped too early fault back in from the page cache.
// The map is guarded: a file cut short while it is read fails the line instead of the program.
struct TOmbrix::TTiffSource {
    int Fd = -1;
    TMappedInput Mapped;
    uint32_t LinesSinceDrop = 0;
    // Compressed strips cannot be entered in the middle: a line there is reached by decoding the
    // lines before it in its strip. NextRow is the line that follows the last one read.
    bool CanSeek = true;
    uint32_t RowsPerStrip = 1;
    uint32_t NextRow = 0;

    static constexpr uint32_t kDropEvery = 32;

    static tmsize_t Read(thandle_t h, void* buf, tmsize_t n)
    {
        return ReadTiffFd(static_cast<TTiffSource*>(h)->Fd, buf, n);
    }
    static tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }
    static toff_t Seek(thandle_t h, toff_t off, int whence)
    {
        return SeekTiffFd(static_cast<TTiffSource*>(h)->Fd, off, whence);
    }
    static int Close(thandle_t) { return 0; }  // the source closes its descriptor itself
    static toff_t FileSize(thandle_t h)
    {
        struct stat st {};
        return ::fstat(static_cast<TTiffSource*>(h)->Fd, &st) == 0 ? toff_t(st.st_size) : 0;
    }
    static int Map(thandle_t h, void** base, toff_t* size)
    {
        auto* s = static_cast<TTiffSource*>(h);
        if (!s->Mapped.Map(s->Fd, FileSize(h)))
            return 0;
        *base = s->Mapped.Base();
        *size = toff_t(s->Mapped.Size());
        return 1;
    }
    static void Unmap(thandle_t h, void* base, toff_t size)
    {
        auto* s = static_cast<TTiffSource*>(h);
        if (base == s->Mapped.Base())
            s->Mapped.Unmap();
        else
            ::munmap(base, size_t(size));
    }
    // False when the file has shrunk since it was mapped (cut short by another program, or a
    // network share that lost part of it), or a page of it was found missing while the last
    // line was decoded: what the map gives is no longer the file. Checked before and after
    // every line.
    bool StillWhole() const { return Mapped.StillWhole(Fd); }
    void LineRead()
    {
        if (++LinesSinceDrop >= kDropEvery) {
            Mapped.DropPages();
            LinesSinceDrop = 0;
        }
    }
};

void TOmbrix::TTiffSourceDeleter::operator()(TTiffSource* s) const noexcept
{
    if (s->Fd >= 0)
        ::close(s->Fd);
    delete s;
}

void TOmbrix::TLineReaderDeleter::operator()(TLineReader* r) const noexcept { delete r; }

void TOmbrix::TStripWriterDeleter::operator()(TTiffStripWriter* w) const noexcept { delete w; }

void TOmbrix::TEncoderDeleter::operator()(TEncodedLineWriter* w) const noexcept { delete w; }


uint32_t PixelBytes(uint8_t channels, uint8_t bits)
{
    if ((channels != 3 && channels != 4) || (bits != 8 && bits != 16))
        return 0;
    return uint32_t(channels) * (bits / 8u);
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

TDialogs& TOmbrix::Box() const { return Boxes ? *Boxes : consoleBoxes_; }

TOmbrix::~TOmbrix()
{
    CloseInFile();
    CloseOutFile();
}

void TOmbrix::Init()
{
    CloseInFile();
    CloseOutFile();
    InOpen = false;
    OutOpen = false;
    ForceBigTiff = false;
    Reason.clear();
    InstallTiffHandlers();
}

bool TOmbrix::OpenInFile(const std::string& fileName)
{
    CloseInFile();
    const uint32_t lineBytes = LineBytes(InInfo);
    if (lineBytes == 0 || InInfo.Height == 0 || InInfo.Height > kMaxSide)
        return false;
    InInfo.ScanLineSize = lineBytes;
    inBuf_ = AllocLine(lineBytes);
    if (!inBuf_) {
        Box().ShowMessage(msg::OpenInNoMemory);
        return false;
    }
    InInfo.ScanLine = inBuf_.get();
    InMeta = TImageMeta{};

    bool ok = false;
    // JPEG, PNG and the TIFF layouts that need converting are read by a reader of their kind.
    if (InInfo.Converted) {
        reader_.reset(OpenLineReader(InInfo, fileName).release());
        ok = reader_ != nullptr;
    } else if (InInfo.ImageType == KRO4 || InInfo.ImageType == RAW) {
        ok = OpenInStream(fileName);
    } else if (InInfo.ImageType == TIF) {
        ok = OpenInTiff(fileName, lineBytes);
    }
    InOpen = ok;
    if (!ok)
        CloseInFile();
    return ok;
}

bool TOmbrix::OpenInStream(const std::string& fileName)
{
    InFile.reset(std::fopen(fileName.c_str(), "rb"));
    if (!InFile) {
        NoteReason(Reason, FileReason(fileName, std::strerror(errno)));
        return false;
    }
    // Sequential streams go through large buffers: a line of a narrow image is small, and
    // the disk likes big requests.
    inStreamBuf_.reset(new (std::nothrow) char[StreamBufferBytes]);
    if (inStreamBuf_)
        std::setvbuf(InFile.get(), inStreamBuf_.get(), _IOFBF, StreamBufferBytes);
    ::posix_fadvise(::fileno(InFile.get()), 0, 0, POSIX_FADV_SEQUENTIAL);
    inStamp_ = TFileStamp::Of(::fileno(InFile.get()));
    return InInfo.ImageType == RAW || std::fseek(InFile.get(), 20, SEEK_SET) == 0;
}

bool TOmbrix::OpenInTiff(const std::string& fileName, uint32_t lineBytes)
{
    InstallTiffHandlers();
    inSource_.reset(new TTiffSource);
    inSource_->Fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (inSource_->Fd < 0) {
        NoteReason(Reason, FileReason(fileName, std::strerror(errno)));
        return false;
    }
    InTiff.reset(TIFFClientOpen(fileName.c_str(), "r", inSource_.get(), TTiffSource::Read, TTiffSource::Write,
                                TTiffSource::Seek, TTiffSource::Close, TTiffSource::FileSize, TTiffSource::Map,
                                TTiffSource::Unmap));
    if (!InTiff)
        return false;
    // The file may have changed since it was probed: read nothing that would not fit the line.
    uint32_t w = 0, h = 0;
    TIFFGetField(InTiff.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(InTiff.get(), TIFFTAG_IMAGELENGTH, &h);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(InTiff.get(), TIFFTAG_COMPRESSION, &compression);
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(InTiff.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    inSource_->CanSeek = compression == COMPRESSION_NONE;
    inSource_->RowsPerStrip = std::max<uint32_t>(1, std::min(rowsPerStrip, h));
    const bool ok = w == InInfo.Width && h == InInfo.Height && !TIFFIsTiled(InTiff.get()) &&
                    TIFFScanlineSize64(InTiff.get()) == uint64_t(lineBytes);
    InMeta = ReadTiffMeta(InTiff.get());
    return ok;
}

void TOmbrix::CloseInFile()
{
    InFile.reset();
    inStamp_ = {};
    InTiff.reset();
    inSource_.reset();
    reader_.reset();
    inStreamBuf_.reset();
    inBuf_.reset();
    InInfo.ScanLine = nullptr;
    InOpen = false;
}

bool TOmbrix::CreateOutFile(const std::string& name)
{
    OutDeclined = false;
    std::string ext;
    if (!CompleteOutInfo(ext))
        return false;
    // A JPEG is 8-bit whatever its input, and is counted as if it were not compressed at all.
    const uint64_t need =
        uint64_t(OutInfo.Width) * OutInfo.Height * (OutInfo.ImageType == JPG ? 3u : OutInfo.BytesPerPixel);
    if (OutInfo.ImageType == TIF) {
        // Classic TIFF stops at 4 GiB of file: what LZW and the strip tables may add counts too.
        TTiffSizeInputs size;
        size.Width = OutInfo.Width;
        size.Height = OutInfo.Height;
        size.BytesPerPixel = OutInfo.BytesPerPixel;
        size.Lzw = Lzw;
        size.RowsPerStrip = RowsPerStripFor(OutInfo.Height);
        size.TagBytes = (OutMeta ? *OutMeta : InMeta).TagBytes();
        BigTiff = ForceBigTiff || NeedsBigTiff(size);
        ext = BigTiff ? ".big.tif" : ".tif";
    }
    const std::string full = OutFileName.empty() ? name + ext : OutFileName;

    // Never the input, under any spelling.
    if (SameFile(full, InInfo.FileName)) {
        Box().ResetCursor();
        Box().ShowMessage(msg::CannotOverwriteInput);
        return false;
    }
    const TOutRoom room = RoomFor(full, need);
    if (room.Exists && !OverwriteAll && !AskToReplace(room.RemoveFirst))
        return false;
    OutInfo.FileName = full;
    if (!MayWriteOut(full, room.BothFit || room.RemoveFirst))
        return false;
    const bool removeFirst = room.RemoveFirst;

    // Temporary files of this name left by a killed run go first; the old file only when there
    // is no room for both.
    RemoveStaleParts(full);
    if (removeFirst)
        RemoveFile(full);
    outPart_ = TPartFile(full);
    const std::string& temp = outPart_.TempPath();
    std::string encoderReason;
    const bool ok = OutInfo.ImageType == TIF ? OpenOutTiff(temp) : OpenOutStream(temp, encoderReason);
    if (!ok) {
        const int err = errno;
        NoteReason(Reason, !encoderReason.empty()      ? FileReason(full, encoderReason)
                           : OutInfo.ImageType == TIF ? TiffReason(err, temp, full)
                                                      : FileReason(full, std::strerror(err)));
        OutTiff.reset();
        OutFile.reset();
        outPart_.Discard();
        outBuf_.reset();
        OutInfo.ScanLine = nullptr;
        Box().ShowMessage(msg::WriteError);
    }
    OutOpen = ok;
    return ok;
}

bool TOmbrix::CompleteOutInfo(std::string& ext)
{
    // The channels and byte order follow the kind; the bit depth is always the input's.
    switch (OutInfo.ImageType) {
    case KRO4:
        ext = ".kro";
        OutInfo.Channels = 4;
        OutInfo.IsLsb = false;
        break;
    case RAW:
        ext = ".raw";
        OutInfo.Channels = 3;
        OutInfo.IsLsb = true;
        break;
    case TIF:
        OutInfo.Channels = 3;
        OutInfo.IsLsb = true;
        break;
    case JPG:
    case PNG:
        ext = OutInfo.ImageType == JPG ? ".jpg" : ".png";
        OutInfo.Channels = 3;
        OutInfo.IsLsb = true;
        break;
    default:
        Box().ShowMessage(msg::WriteError);
        return false;
    }
    OutInfo.Bits = InInfo.Bits;
    OutInfo.BytesPerPixel = static_cast<uint8_t>(PixelBytes(OutInfo.Channels, OutInfo.Bits));
    if (OutInfo.BytesPerPixel == 0 || OutInfo.Width == 0 || OutInfo.Height == 0) {
        Box().ShowMessage(msg::WriteError);
        return false;
    }
    if (OutInfo.Width > kMaxSide || OutInfo.Height > kMaxSide) {
        Box().ShowMessage(msg::TooLarge);
        return false;
    }
    if (const std::string refusal = EncodedSizeRefusal(OutInfo.ImageType, OutInfo.Width, OutInfo.Height);
        !refusal.empty()) {
        Box().ShowMessage(refusal);
        return false;
    }
    return true;
}

bool TOmbrix::AskToReplace(bool removeFirst)
{
    Box().ResetCursor();
    const std::string question =
        removeFirst ? std::string(msg::OutputExists) + "\n" + msg::OldFileRemovedFirst : msg::OutputExists;
    const TAnswer answer = Box().AskYesNoAll(question);
    if (answer == TAnswer::No) {
        OutDeclined = true;
        return false;
    }
    if (answer == TAnswer::All)
        OverwriteAll = true;
    Box().ResetCursor();
    return true;
}

bool TOmbrix::MayWriteOut(const std::string& full, bool fits)
{
    // A folder under the output's name cannot be replaced by it.
    struct stat st {};
    if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        NoteReason(Reason, FileReason(full, std::strerror(EISDIR)));
        Box().ShowMessage(msg::WriteError);
        return false;
    }
    if (!fits) {
        NoteReason(Reason, FileReason(full, std::strerror(ENOSPC)));
        DoShowError(msg::NoSpace);
        return false;
    }
    CloseOutFile();
    OutInfo.ScanLineSize = LineBytes(OutInfo);
    outBuf_ = AllocLine(OutInfo.ScanLineSize);
    if (!outBuf_) {
        Box().ShowMessage(msg::NoMemory);
        return false;
    }
    OutInfo.ScanLine = outBuf_.get();
    std::memset(OutInfo.ScanLine, 0, OutInfo.ScanLineSize);
    return true;
}

bool TOmbrix::OpenOutTiff(const std::string& temp)
{
    InstallTiffHandlers();
    (void)TakeTiffError();  // an earlier complaint is not this file's
    errno = 0;
    OutTiff.reset(TIFFOpen(temp.c_str(), BigTiff ? "w8" : "w"));
    if (!OutTiff)
        return false;
    TIFF* t = OutTiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, OutInfo.Width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, OutInfo.Height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(OutInfo.Bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(OutInfo.Channels));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, RowsPerStripFor(OutInfo.Height));
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(Lzw ? COMPRESSION_LZW : COMPRESSION_NONE));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    WriteTiffMeta(t, OutMeta ? *OutMeta : InMeta);
    if (Lzw && Predictor)
        TIFFSetField(t, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    return StartStrips();
}

bool TOmbrix::OpenOutStream(const std::string& temp, std::string& encoderReason)
{
    OutFile.reset(std::fopen(temp.c_str(), "wb"));
    if (!OutFile)
        return false;
    outStreamBuf_.reset(new (std::nothrow) char[StreamBufferBytes]);
    if (outStreamBuf_)
        std::setvbuf(OutFile.get(), outStreamBuf_.get(), _IOFBF, StreamBufferBytes);
    if (OutInfo.ImageType == KRO4)
        WriteKroHeader();
    if (OutInfo.ImageType != JPG && OutInfo.ImageType != PNG)
        return true;
    TEncodedLayout layout;
    layout.Width = OutInfo.Width;
    layout.Height = OutInfo.Height;
    layout.Bits = OutInfo.Bits;
    layout.JpegQuality = std::clamp(JpegQuality, 1, 100);
    layout.PngCompression = std::clamp(PngCompression, 0, 9);
    const TImageMeta& meta = OutMeta ? *OutMeta : InMeta;
    encoder_.reset((OutInfo.ImageType == JPG ? StartJpegOutput(OutFile.get(), layout, meta, encoderReason)
                                             : StartPngOutput(OutFile.get(), layout, meta, encoderReason))
                       .release());
    return encoder_ != nullptr;
}

bool TOmbrix::StartStrips()
{
    stripWriter_.reset();
    predictorLine_.reset();
    if (!Lzw)
        return true;
    if (const unsigned threads = StripEncoderThreads(Threads); threads > 1) {
        TTiffStripWriter::TLayout layout;
        layout.Width = OutInfo.Width;
        layout.Height = OutInfo.Height;
        layout.RowsPerStrip = RowsPerStripFor(OutInfo.Height);
        layout.Bits = OutInfo.Bits;
        layout.Samples = OutInfo.Channels;
        layout.Predictor = Predictor ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE;
        stripWriter_.reset(new (std::nothrow)
                               TTiffStripWriter(OutTiff.get(), layout, StreamBufferBytes / 4, threads));
        return stripWriter_ != nullptr;
    }
    if (Predictor) {
        predictorLine_ = AllocLine(OutInfo.ScanLineSize);
        return predictorLine_ != nullptr;
    }
    return true;
}

bool TOmbrix::FinishOutFile() { return EndOutFile() && CommitOutFile(); }

void TOmbrix::CloseOutFile()
{
    (void)EndOutFile();
    outPart_.Discard();
}

bool TOmbrix::CommitOutFile()
{
    std::string why;
    if (outPart_.Commit(&why))
        return true;
    NoteReason(Reason, FileReason(outPart_.FinalPath(), why));
    return false;
}

bool TOmbrix::EndOutFile()
{
    if (!OutOpen && !outPart_.Pending())
        return false;
    bool ok = true;
    if (stripWriter_) {
        // The strips still in flight are written even when the job was aborted: a split leaves
        // its tiles as far as they got, as it does when the library compresses line by line.
        errno = 0;
        ok = stripWriter_->Finish();
        if (!ok)
            NoteReason(Reason, TiffReason(errno, outPart_.TempPath(), outPart_.FinalPath()));
        stripWriter_.reset();
    }
    predictorLine_.reset();
    if (encoder_) {
        // The end of the stream is written only after the last line: a stopped or failed output
        // is dropped as it is (CloseOutFile removes it).
        if (!encoder_->Complete() || !encoder_->Finish()) {
            if (encoder_->Complete())
                NoteReason(Reason, FileReason(outPart_.FinalPath(), encoder_->Reason()));
            ok = false;
        }
        encoder_.reset();
    }
    if (OutFile) {
        const bool written = ok;
        ok = std::fflush(OutFile.get()) == 0 && !std::ferror(OutFile.get());
        ok = std::fclose(OutFile.release()) == 0 && ok;
        if (!ok && written)
            NoteReason(Reason, FileReason(outPart_.FinalPath(), std::strerror(errno)));
        ok = ok && written;
    }
    if (OutTiff) {
        // TIFFClose reports nothing; the directory is written, and checked, by the flush.
        errno = 0;
        if (TIFFFlush(OutTiff.get()) != 1) {
            NoteReason(Reason, TiffReason(errno, outPart_.TempPath(), outPart_.FinalPath()));
            ok = false;
        }
        OutTiff.reset();
    }
    outStreamBuf_.reset();
    outBuf_.reset();
    OutInfo.ScanLine = nullptr;
    OutOpen = false;
    return ok;
}

int32_t TOmbrix::ReadInLine(int32_t row)
{
    if (!InOpen || !InInfo.ScanLine)
        return 0;
    if (reader_)
        return row >= 0 && reader_->ReadLine(static_cast<uint32_t>(row), InInfo.ScanLine)
                   ? static_cast<int32_t>(InInfo.ScanLineSize)
                   : 0;
    switch (InInfo.ImageType) {
    case KRO4:
    case RAW: {
        const size_t got = std::fread(InInfo.ScanLine, 1, InInfo.ScanLineSize, InFile.get());
        // The stream's buffer may still hold lines of a file cut short, or written over, since.
        if (std::ferror(InFile.get()) || !inStamp_.Matches(::fileno(InFile.get())))
            return 0;
        return static_cast<int32_t>(got);
    }
    case TIF: {
        if (row < 0 || static_cast<uint32_t>(row) >= InInfo.Height || !inSource_->StillWhole())
            return 0;
        TTiffSource& src = *inSource_;
        const auto wanted = static_cast<uint32_t>(row);
        if (!src.CanSeek && wanted > src.NextRow) {
            const uint32_t stripStart = wanted - wanted % src.RowsPerStrip;
            for (uint32_t r = std::max(stripStart, src.NextRow); r < wanted; ++r) {
                if (TIFFReadScanline(InTiff.get(), InInfo.ScanLine, r, 0) != 1)
                    return 0;
                src.LineRead();
            }
        }
        if (TIFFReadScanline(InTiff.get(), InInfo.ScanLine, wanted, 0) != 1 || !src.StillWhole())
            return 0;
        src.NextRow = wanted + 1;
        src.LineRead();
        return static_cast<int32_t>(InInfo.ScanLineSize);
    }
    default:
        return 0;
    }
}

int32_t TOmbrix::WriteOutLine(int32_t row)
{
    if (!OutOpen || !OutInfo.ScanLine)
        return 0;
    switch (OutInfo.ImageType) {
    case KRO4:
    case RAW: {
        const size_t put = std::fwrite(OutInfo.ScanLine, 1, OutInfo.ScanLineSize, OutFile.get());
        if (std::ferror(OutFile.get())) {
            NoteReason(Reason, FileReason(OutInfo.FileName, std::strerror(errno)));
            return 0;
        }
        return static_cast<int32_t>(put);
    }
    case TIF: {
        if (row < 0)
            return 0;
        const auto size = static_cast<int32_t>(OutInfo.ScanLineSize);
        errno = 0;
        if (stripWriter_) {
            if (stripWriter_->WriteLine(static_cast<uint32_t>(row), OutInfo.ScanLine))
                return size;
            NoteReason(Reason, TiffReason(errno, outPart_.TempPath(), OutInfo.FileName));
            return 0;
        }
        uint8_t* line = OutInfo.ScanLine;
        if (predictorLine_) {
            // The library differences the line it is given in place; the caller's stays as it was.
            std::memcpy(predictorLine_.get(), line, OutInfo.ScanLineSize);
            line = predictorLine_.get();
        }
        if (TIFFWriteScanline(OutTiff.get(), line, static_cast<uint32_t>(row), 0) != 1) {
            NoteReason(Reason, TiffReason(errno, outPart_.TempPath(), OutInfo.FileName));
            return 0;
        }
        return size;
    }
    case JPG:
    case PNG:
        if (!encoder_ || !encoder_->WriteLine(OutInfo.ScanLine)) {
            Reason = encoder_ ? encoder_->Reason() : std::string();
            return 0;
        }
        return static_cast<int32_t>(OutInfo.ScanLineSize);
    default:
        return 0;
    }
}

bool TOmbrix::InError() const { return InFile && std::ferror(InFile.get()); }

bool TOmbrix::OutError() const { return OutFile && std::ferror(OutFile.get()); }

void TOmbrix::WriteKroHeader()
{
    if (!OutFile)
        return;
    uint8_t header[20] = {'K', 'R', 'O', 1};
    const uint32_t fields[4] = {OutInfo.Width, OutInfo.Height, OutInfo.Bits, OutInfo.Channels};
    for (int i = 0; i < 4; ++i) {
        const uint32_t be = SwapBytes32(fields[i]);
        std::memcpy(header + 4 + 4 * i, &be, 4);
    }
    std::fwrite(header, 1, sizeof header, OutFile.get());
}

void TOmbrix::DoShowError(const std::string& msg)
{
    if (OnShowError)
        OnShowError(msg);
}

void TOmbrix::DoShowStatus(const std::string& msg)
{
    if (OnShowStatus)
        OnShowStatus(msg);
}

void TOmbrix::DoShowProgress(int32_t max, const std::string& desc)
{
    if (OnShowProgress)
        OnShowProgress(max, desc);
}

void TOmbrix::DoUpdateProgress(int32_t current)
{
    if (OnUpdateProgress)
        OnUpdateProgress(current);
}

void TOmbrix::DoHideProgress()
{
    if (OnHideProgress)
        OnHideProgress();
}

}  // namespace ombrix
