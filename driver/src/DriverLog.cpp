/*
 * Writes the driver's two logs and keeps the files on disk bounded. DriverLog opens and closes its
 * file for every entry under one mutex, while ReceiveLog holds its file open, counts the bytes
 * itself and takes no lock. Both hand a full file to rollLogFiles once they have closed it. The
 * name checks for Temp decide what pruneJobFiles may delete, so they have to match the names
 * exactly.
 */
#include "DriverLog.h"

#include "Tarn/DriverEnvironment.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace ZyCNCLib {

namespace {

std::tm localNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string stamp(const char* format)
{
    const std::tm tm = localNow();
    return formatText(format, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

std::string formatTextV(const char* format, va_list args)
{
    va_list copy;
    // Measuring uses up the copy, which leaves args unread for the second pass.
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // n leaves out the terminator: 511 characters still fit the buffer, 512 need the second pass.
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string formatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = formatTextV(format, args);
    va_end(args);
    return s;
}

std::string logTimePrefix() { return stamp("%d_%02d_%02d_%02d_%02d_%02d :  "); }

std::string tempDatePrefix() { return stamp("%d_%02d_%02d_%02d_%02d_%02d_"); }

std::string makeTempPath(bool withDate, const std::string& name)
{
    const fs::path folder = fs::path(programFolder()) / "Temp";
    std::error_code ec;
    fs::create_directories(folder, ec);
    return (folder / ((withDate ? tempDatePrefix() : std::string()) + name)).string();
}

std::string fileNamePart(const std::string& id)
{
    std::string out = id;
    for (char& c : out)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-'))
            c = '_';
    return out;
}

namespace {

bool tempNameDigits(const std::string& s, std::size_t from, std::size_t count)
{
    if (from + count > s.size())
        return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

bool tempNameEndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool isPreparedProgramName(const std::string& name)
{
    // "2026_12_15_03_36_27_" is 20 characters: the year, then five two-digit fields.
    static const std::size_t kFields[][2] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
    // The last field ends at 19 and needs an underscore there, so a name that passes has at least
    // 20 characters and substr(20) cannot throw.
    for (const auto& f : kFields)
        if (!tempNameDigits(name, f[0], f[1]) || name.size() <= f[0] + f[1] || name[f[0] + f[1]] != '_')
            return false;
    const std::string rest = name.substr(20);
    if (rest == "Temp__NC.NC")
        return true;
    const std::string head = "Temp__NC_";
    // At least one digit has to stand between head and ending: Temp__NC_7.NC has 13 characters
    // against 9 + 3, which leaves one to test.
    return rest.size() > head.size() + 3 && rest.compare(0, head.size(), head) == 0 && tempNameEndsWith(rest, ".NC") &&
           tempNameDigits(rest, head.size(), rest.size() - head.size() - 3);
}

bool isPlannerTraceName(const std::string& name)
{
    const std::string head = "lastoutG97FILE";
    if (name.size() < head.size() + 4 || name.compare(0, head.size(), head) != 0 || !tempNameEndsWith(name, ".CSV"))
        return false;
    const std::string id = name.substr(head.size(), name.size() - head.size() - 4);
    return id.empty() || (id[0] == '_' && fileNamePart(id) == id);
}

int pruneJobFiles(int keptJobs)
{
    const fs::path folder = fs::path(programFolder()) / "Temp";
    std::error_code ec;
    struct Found {
        fs::file_time_type time;
        fs::path path;
    };
    std::vector<Found> programs, traces;
    fs::directory_iterator it(folder, ec);
    // A missing folder sets ec and the loop does not run; an error midway ends the walk, and what
    // was found until then is still pruned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code statEc;
        // is_regular_file follows links, so links need their own test.
        if (!it->is_regular_file(statEc) || it->is_symlink(statEc))
            continue;
        const std::string name = it->path().filename().string();
        std::vector<Found>* kind = isPreparedProgramName(name) ? &programs : isPlannerTraceName(name) ? &traces : nullptr;
        if (!kind)
            continue;
        const fs::file_time_type time = it->last_write_time(statEc);
        if (!statEc)
            kind->push_back({time, it->path()});
    }
    int removed = 0;
    for (std::vector<Found>* kind : {&programs, &traces}) {
        // Newest first; the name decides between files of the same time, so the choice is stable.
        std::sort(kind->begin(), kind->end(), [](const Found& a, const Found& b) {
            return a.time != b.time ? a.time > b.time : a.path.filename() > b.path.filename();
        });
        // With keptJobs 3 and five files, indexes 3 and 4 go; a negative count works as 0 and
        // removes the whole kind.
        for (std::size_t i = static_cast<std::size_t>(std::max(keptJobs, 0)); i < kind->size(); ++i) {
            std::error_code removeEc;
            if (fs::remove((*kind)[i].path, removeEc))
                ++removed;
        }
    }
    return removed;
}

// Writers must be kept out for the whole call: text appended after the copy would vanish with the
// rename.
bool trimLogFile(const std::string& path, std::uintmax_t keepBytes)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size <= keepBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(static_cast<std::streamoff>(size - keepBytes));
    // Do not start the kept text inside a UTF-8 sequence.
    for (int i = 0; i < 3; ++i) {
        // Continuation bytes have the form 10xxxxxx, and a sequence holds at most three of them.
        const int c = in.peek();
        if (c == EOF || (c & 0xC0) != 0x80)
            break;
        in.get();
    }
    const std::string tmp = path + ".trim";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        std::vector<char> buf(1 << 20);
        while (in) {
            in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
            out.write(buf.data(), in.gcount());
        }
        // Flushed before the test, so that a full disk shows here and not after the old log has
        // been replaced.
        out.flush();
        if (!out) {
            out.close();
            fs::remove(tmp, ec);
            return false;
        }
    }
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // swaps the log in one step.
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

void rollLogFiles(const std::string& path, int keptFiles)
{
    std::error_code ec;
    const auto numbered = [&path](int n) { return path + "." + std::to_string(n); };
    if (keptFiles <= 1) {
        fs::remove(path, ec);
        return;
    }
    // Highest number first, or a rename would overwrite a file not yet moved. For five files .4
    // goes, .3 becomes .4, .2 becomes .3, .1 becomes .2 and the log becomes .1. Errors are ignored
    // because a young log has gaps in the row.
    fs::remove(numbered(keptFiles - 1), ec);
    for (int n = keptFiles - 2; n >= 1; --n)
        fs::rename(numbered(n), numbered(n + 1), ec);
    fs::rename(path, numbered(1), ec);
}

// ---------------------------------------------------------------------------------------------
void DriverLog::setPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
}

std::string DriverLog::path() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

void DriverLog::append(const std::string& text, bool prefix)
{
    // The mutex is not recursive: a thread that holds lock() must not write to the log.
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty())
        return;
    std::FILE* f = std::fopen(path_.c_str(), "a");
    if (!f)
        return;
    if (prefix) {
        const std::string p = logTimePrefix();
        std::fwrite(p.data(), 1, p.size(), f);
    }
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
    const long size = std::ftell(f);
    std::fclose(f);
    // Tested after the write, so an entry is not split between files and a file may pass rollBytes
    // by its last entry.
    if (size >= 0 && static_cast<std::uintmax_t>(size) >= roll_.rollBytes)
        rollLogFiles(path_, roll_.keptFiles);
}

void DriverLog::setRoll(const LogRoll& roll)
{
    std::lock_guard<std::mutex> lock(mutex_);
    roll_ = roll;
}

void DriverLog::write(const std::string& text) { append(text, true); }

void DriverLog::writeRaw(const std::string& text) { append(text, false); }

void DriverLog::writef(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string s = formatTextV(format, args);
    va_end(args);
    append(s, true);
}

// ---------------------------------------------------------------------------------------------
bool ReceiveLog::open(const std::string& path)
{
    close();
    path_ = path;
    file_ = std::fopen(path.c_str(), "a");
    if (!file_)
        return false;
    // The position after opening for append is up to the C library, so it is moved to the end
    // before it is read as the size.
    std::fseek(file_, 0, SEEK_END);
    const long size = std::ftell(file_);
    size_ = size > 0 ? static_cast<std::uintmax_t>(size) : 0;
    return true;
}

void ReceiveLog::writeLine(const char* line, std::size_t length)
{
    if (!file_)
        return;
    const std::string p = logTimePrefix();
    std::fwrite(p.data(), 1, p.size(), file_);
    std::fwrite(line, 1, length, file_);
    std::fputc('\n', file_);
    // Kept in step with the file without asking it: a 40-byte line adds 23 for the prefix, 40 and
    // 1, so 64.
    size_ += p.size() + length + 1;
    if (size_ < roll_.rollBytes)
        return;
    std::fclose(file_);
    rollLogFiles(path_, roll_.keptFiles);
    // If this fails, file_ is null: isOpen turns false and later lines are dropped.
    file_ = std::fopen(path_.c_str(), "a");
    size_ = 0;
}

void ReceiveLog::close()
{
    if (file_) {
        std::fflush(file_);
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace ZyCNCLib
