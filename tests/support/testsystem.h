#ifndef TESTSYSTEM_H
#define TESTSYSTEM_H

// What the tests must know of the system they run on, one file per platform.
namespace TestSystem {

// True when the test runs with the rights that write any file whatever its permissions: the
// superuser on Unix. Windows keeps a read-only file read-only for every user, and the Windows
// tests run under Wine as a user of their own, so there it is false.
bool writesReadOnlyFiles();

// True when a Windows program runs under Wine, where a case that relies on a way in which Wine
// departs from Windows is skipped with that way named.
bool runsUnderWine();

} // namespace TestSystem

#endif // TESTSYSTEM_H
