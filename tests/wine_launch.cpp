// A Windows program for the Wine tests: starts another program as a
// Windows parent can, with some of its standard handles missing, which a
// shell under Wine cannot do (Wine gives a program whose descriptor was
// closed a handle all the same).
//
//   wine_launch MASK PROGRAM [ARGUMENT...]
//
// Bit n of MASK set: standard handle n (input, output, error) is none.
// The others are this program's own. Exits with the program's exit code,
// or 120 when it cannot be started.
#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 120;
    unsigned long mask = std::strtoul(argv[1], nullptr, 10);
    // Every argument quoted; the tests pass none with quotes or
    // backslashes before a quote.
    std::string command;
    for (int i = 2; i < argc; ++i)
        command += std::string(i > 2 ? " " : "") + "\"" + argv[i] + "\"";
    HANDLE handles[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                         GetStdHandle(STD_ERROR_HANDLE)};
    for (int i = 0; i < 3; ++i) {
        if (mask & (1u << i))
            handles[i] = nullptr;
        else
            SetHandleInformation(handles[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = handles[0];
    start.hStdOutput = handles[1];
    start.hStdError = handles[2];
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process))
        return 120;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 120;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}
