// The platform layer on Windows, through the C runtime's descriptor calls
// and a few Win32 calls. File names are the program's arguments as the C
// runtime hands them over (the ANSI code page). Each call that opens,
// creates, removes or renames a file takes the name in one form, wide,
// absolute and with the \\?\ prefix (file_call_name), so that a name past
// the 260 characters of MAX_PATH that can be created can also be removed
// and renamed.
//
// Every file is opened with _O_BINARY, and so is standard output: the C
// runtime would otherwise turn each "\n" into "\r\n" and stop reading at a
// 0x1A byte. The texts therefore reach standard output byte for byte as on
// every other platform, "\n" line ends included.
#include "platform.h"

#include "incomplete.h"
#include "names.h"
#include "temporary.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace card {
namespace {

// Room for a name in the form of the file calls: a name of max_path bytes
// widened, made absolute and prefixed.
constexpr std::size_t call_name_size = max_path + 64;

// `path` (ANSI code page) as the file calls take it: absolute, "\\?\"
// before a drive's path and "\\?\UNC\" before a share's, so that no
// MAX_PATH limit applies. A name already in a "\\?\" or "\\.\" form is
// kept. False, with errno ENAMETOOLONG, when it does not fit. Uses no
// heap: the console handler calls it too.
bool file_call_name(const char* path, wchar_t* out)
{
    wchar_t given[call_name_size];
    int n = ::MultiByteToWideChar(CP_ACP, 0, path, -1, given, static_cast<int>(call_name_size));
    if (n <= 0) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (given[0] == L'\\' && given[1] == L'\\' && (given[2] == L'?' || given[2] == L'.') && given[3] == L'\\') {
        std::memcpy(out, given, static_cast<std::size_t>(n) * sizeof(wchar_t));
        return true;
    }
    wchar_t full[call_name_size];
    DWORD got = ::GetFullPathNameW(given, static_cast<DWORD>(call_name_size), full, nullptr);
    if (got == 0 || got >= call_name_size - 8) {
        errno = got == 0 ? EINVAL : ENAMETOOLONG;
        return false;
    }
    const wchar_t* rest = full;
    const wchar_t* prefix = L"\\\\?\\";
    if (full[0] == L'\\' && full[1] == L'\\') {
        rest = full + 2;
        prefix = L"\\\\?\\UNC\\";
    }
    std::size_t prefix_size = std::wcslen(prefix);
    std::memcpy(out, prefix, prefix_size * sizeof(wchar_t));
    std::memcpy(out + prefix_size, rest, (std::wcslen(rest) + 1) * sizeof(wchar_t));
    return true;
}

// Windows runs a console handler on a thread of its own, beside the
// program's. Every change to the table of incomplete files is made under
// this lock, and the handler takes it for good: once it runs, no file is
// begun, finished or removed by the program any more, and no message
// about a file it took can follow.
SRWLOCK table_lock = SRWLOCK_INIT;

struct TableLock {
    TableLock() { ::AcquireSRWLockExclusive(&table_lock); }
    ~TableLock() { ::ReleaseSRWLockExclusive(&table_lock); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

// Ctrl-C, Ctrl-Break, the closing of the console window, logging off and
// shutting down: every incomplete file is removed (an open file cannot
// be, so it is closed first), and then the process ends with the status
// that Windows gives a process that Ctrl-C ends. It ends at once, as a
// signal ends a POSIX process: an orderly exit would flush standard
// output, whose lock the program's thread may hold while it waits.
BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    ::AcquireSRWLockExclusive(&table_lock);
    remove_incomplete_files([](IncompleteSlot& slot) {
        int fd = slot.fd.load();
        if (fd >= 0)
            ::_close(fd);
        wchar_t name[call_name_size];
        if (file_call_name(slot.path, name))
            ::DeleteFileW(name);
    });
    ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return FALSE;
}

}  // namespace

int mark_incomplete(const char* path)
{
    TableLock hold;
    return take_slot(path, -1, false);
}

void clear_incomplete(int slot)
{
    TableLock hold;
    release_slot(slot);
}

void platform_start()
{
    // A standard descriptor without a handle (the program was started
    // with it closed, or detached) is put on the null device, so that no
    // file the program opens takes its place.
    FILE* const streams[3] = {stdin, stdout, stderr};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) >= 0)
            continue;
        int null = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (null >= 0 && null != fd) {
            ::_dup2(null, fd);
            ::_close(null);
        }
#ifndef _UCRT
        // msvcrt leaves the stream of such a descriptor on none (-2),
        // where every write fails; it goes on the null device too, so that
        // the texts are lost, as on POSIX, and do not fail the run.
        if (::_fileno(streams[fd]) < 0 && ::_get_osfhandle(fd) >= 0)
            streams[fd]->_file = fd;
#endif
    }
    // C stdio would otherwise translate line ends on standard output.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool stdout_is_terminal()
{
    // _isatty is true for every character device, the null device among
    // them; a console is what the user watches.
    if (::_isatty(1) == 0)
        return false;
    DWORD mode;
    auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(1));
    return ::GetConsoleMode(handle, &mode) != 0;
}

int open_for_reading(const char* path, OpenStatus& status)
{
    // No file can have a device's name on Windows, so such a name is
    // absent; nothing is opened, since opening a serial port or the
    // console has effects of its own.
    if (device_path(path)) {
        status = OpenStatus::absent;
        return -1;
    }
    wchar_t name[call_name_size];
    if (!file_call_name(path, name)) {
        status = OpenStatus::absent;
        return -1;
    }
    int fd = ::_wopen(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        // A directory cannot be opened as a file; it is there all the same.
        DWORD attributes = ::GetFileAttributesW(name);
        bool directory =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        status = directory ? OpenStatus::not_regular : OpenStatus::absent;
        return -1;
    }
    // Only a disk file is read, not a pipe or a character device: the C
    // runtime calls a handle regular only when GetFileType says it is a
    // disk file.
    struct _stat64 st;
    if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        ::_close(fd);
        status = OpenStatus::not_regular;
        return -1;
    }
    status = OpenStatus::opened;
    return fd;
}

// The C runtime counts bytes of one call in an unsigned int.
static unsigned chunk(std::size_t count)
{
    return count > INT_MAX ? static_cast<unsigned>(INT_MAX) : static_cast<unsigned>(count);
}

long read_some(int fd, void* dst, std::size_t count)
{
    return ::_read(fd, dst, chunk(count));
}

bool seek_to(int fd, std::uint64_t offset)
{
    return offset <= static_cast<std::uint64_t>(LLONG_MAX) &&
           ::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0;
}

bool file_size_of(int fd, std::uint64_t& size)
{
    struct _stat64 st;
    if (::_fstat64(fd, &st) != 0 || st.st_size < 0)
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void close_input(int fd) { ::_close(fd); }

int create_new_file(const char* path, CreateStatus& status)
{
    if (device_path(path)) {
        status = CreateStatus::exists;
        return -1;
    }
    wchar_t name[call_name_size];
    if (!file_call_name(path, name)) {
        status = CreateStatus::failed;
        return -1;
    }
    TableLock hold;
    int fd = ::_wopen(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                      _S_IREAD | _S_IWRITE);
    if (fd >= 0)
        status = CreateStatus::created;
    else
        status = errno == EEXIST ? CreateStatus::exists : CreateStatus::failed;
    if (fd >= 0)
        take_slot(path, fd, false);
    return fd;
}

long write_some(int fd, const void* bytes, std::size_t count)
{
    long done = ::_write(fd, bytes, chunk(count));
    if (done < 0)
        note_failed_write(fd);
    return done;
}

bool close_output(int fd)
{
    TableLock hold;
    int slot = slot_of_descriptor(fd);
    bool closed = ::_close(fd) == 0;
    if (slot >= 0) {
        incomplete[slot].fd.store(-1);
        if (closed && complete_when_closed(slot))
            release_slot(slot);
    }
    return closed;
}

void keep_output(int fd)
{
    TableLock hold;
    release_slot(slot_of_descriptor(fd));
}

void remove_file(const char* path)
{
    wchar_t name[call_name_size];
    bool named = file_call_name(path, name);
    TableLock hold;
    int slot = slot_of_path(path);
    if (named)
        ::DeleteFileW(name);
    release_slot(slot);
}

int create_temporary_beside(const char* path, char* temp)
{
    // "~" and then the start of the final name; letters of one case only,
    // since Windows names ignore it.
    static const TemporaryNaming naming = {
        '~', "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "/\\:",
        static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32 ^
            static_cast<std::uint64_t>(std::time(nullptr)) ^
            static_cast<std::uint64_t>(::GetTickCount64()) << 16};
    int fd = create_temporary_file(path, temp, naming);
    TableLock hold;
    if (int slot = slot_of_descriptor(fd); slot >= 0)
        incomplete[slot].temporary.store(true);
    return fd;
}

bool flush_to_disk(int fd) { return ::_commit(fd) == 0; }

bool replace_file(const char* temp, const char* path)
{
    // rename() does not replace an existing file on Windows.
    wchar_t from[call_name_size], to[call_name_size];
    if (!file_call_name(temp, from) || !file_call_name(path, to))
        return false;
    TableLock hold;
    int slot = slot_of_path(temp);
    if (::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
        return false;
    release_slot(slot);
    return true;
}

bool place_new_file(const char* temp, const char* path)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails where anything
    // stands at `path`.
    wchar_t from[call_name_size], to[call_name_size];
    if (!file_call_name(temp, from) || !file_call_name(path, to))
        return false;
    TableLock hold;
    int slot = slot_of_path(temp);
    if (::MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH) == 0) {
        DWORD e = ::GetLastError();
        errno = e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? EEXIST : EIO;
        return false;
    }
    release_slot(slot);
    return true;
}

}  // namespace card
