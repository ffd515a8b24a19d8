// SPDX-License-Identifier: MIT
// Another program holding a file open with a share mode, as the workstation application or a
// backup program may hold a database on Windows:
//   sharemodeholder FILE none|read
//                      opens FILE for reading and writing, sharing it with nobody or for reading
//                      only, prints "ready" and keeps it open until its standard input ends
// Exit code 0 when it held the file, 1 when it could not open it, 2 for wrong arguments.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>

int main()
{
    int count = 0;
    wchar_t **arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments || count != 3
        || (std::wcscmp(arguments[2], L"none") != 0 && std::wcscmp(arguments[2], L"read") != 0)) {
        std::fputs("usage: sharemodeholder FILE none|read\n", stderr);
        return 2;
    }
    const DWORD share = std::wcscmp(arguments[2], L"read") == 0 ? FILE_SHARE_READ : 0;
    const HANDLE file = ::CreateFileW(arguments[1], GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "sharemodeholder: cannot open the file: error %lu\n",
                     ::GetLastError());
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) { }
    ::CloseHandle(file);
    return 0;
}
