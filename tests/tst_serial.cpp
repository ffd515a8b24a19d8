// SPDX-License-Identifier: MIT
#include "childprocess.h"
#include "nullmodem.h"
#include "serialline.h"
#include "testsystem.h"
#include "warninglog.h"

#include <serial.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN

// What open() fails with on a port that another opener holds, and a port that does not exist.
const int portInUse = ERROR_ACCESS_DENIED;
// Tests the Serial device against a serial line that is set up fresh for each case. It covers
// opening by each kind of port name the platform accepts, failed opens and their error strings,
// exclusive use, closing, the native handle, and line settings read back through the platform (the
// DCB on Windows, stty elsewhere). It also covers read and write time-outs, clearing input,
// hang-ups and port enumeration. init() creates the SerialLine before each case and cleanup()
// drops it. A case opens a Serial on the line's near end and talks to it through line()'s far end.
// Trickle sends bytes from a thread while a read blocks.
const char missingPort[] = "COM99";

// Returns the system's own message text for an error code, trimmed of surrounding whitespace, for
// comparison with Serial's errorString(). The system allocates the text because of
// FORMAT_MESSAGE_ALLOCATE_BUFFER, and LocalFree releases it. When the system has no message for
// the code, an empty string comes back.
QString systemError(int code)
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, DWORD(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                   reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    if (!text)
        return QString();
    const QString message = QString::fromWCharArray(text).trimmed();
    LocalFree(text);
    return message;
}

// The line state of an open port as the platform reports it through the port's handle; a
// DCBlength of 0 when it cannot be read.
DCB lineState(const Serial &serial)
{
    DCB state{};
    // GetCommState expects DCBlength to hold the structure's size before the call.
    state.DCBlength = sizeof state;
    if (!GetCommState(serial.handle(), &state))
        state.DCBlength = 0;
    return state;
}

// Changes the line state of an open port, as another program may have left it.
bool changeLineState(const Serial &serial, const std::function<void(DCB &)> &change)
{
    DCB state = lineState(serial);
    change(state);
    // The length check keeps a state that could not be read from being written back.
    return state.DCBlength != 0 && SetCommState(serial.handle(), &state);
}

// The members that setSettings() sets, as text to compare.
QString setMembers(const DCB &state)
{
    return QStringLiteral("%1 baud, %2 data bits, parity %3, stop bits %4, binary %5, output held "
                          "by CTS %6, by DSR %7, by XON/XOFF %8, input only with DSR %9")
        .arg(state.BaudRate)
        .arg(state.ByteSize)
        .arg(state.Parity)
        .arg(state.StopBits)
        .arg(state.fBinary)
        .arg(state.fOutxCtsFlow)
        .arg(state.fOutxDsrFlow)
        .arg(state.fOutX)
        .arg(state.fDsrSensitivity);
}

// The members that setSettings() leaves as they were, as text to compare.
QString keptMembers(const DCB &state)
{
    return QStringLiteral("parity checked %1, DTR control %2, RTS control %3, XON/XOFF input %4, "
                          "sending after XOFF %5, error character %6 (%7), nulls dropped %8, "
                          "abort on error %9, XON at %10, XOFF at %11, XON %12, XOFF %13, end of "
                          "file %14, event %15")
        .arg(state.fParity)
        .arg(state.fDtrControl)
        .arg(state.fRtsControl)
        .arg(state.fInX)
        .arg(state.fTXContinueOnXoff)
        .arg(state.fErrorChar)
        .arg(int(state.ErrorChar))
        .arg(state.fNull)
        .arg(state.fAbortOnError)
        .arg(state.XonLim)
        .arg(state.XoffLim)
        .arg(int(state.XonChar))
        .arg(int(state.XoffChar))
        .arg(int(state.EofChar))
        .arg(int(state.EvtChar));
}

// What setSettings() asks of a port, over the state it shows. Framing (data bits, parity) is
// taken as shown unless withFraming: a line that frames nothing, as a pseudo-terminal under Wine,
// keeps 8 data bits without parity whatever it is told. 1.5 stop bits exist only with 5 data
// bits, so such a line shows them as 2.
DCB requestedState(DCB state, int baudRate, int dataBits, int parity, int stopBits,
                   bool withFraming)
{
    state.BaudRate = DWORD(baudRate);
    if (withFraming) {
        state.ByteSize = BYTE(dataBits);
        state.Parity = BYTE(parity);
    }
    // ByteSize is read after framing may have been applied, so without withFraming the shown size
    // decides. For example, 1.5 stop bits on a line showing 7 data bits become TWOSTOPBITS, and on
    // one showing 5 they stay ONE5STOPBITS.
    state.StopBits = BYTE(stopBits == ONE5STOPBITS && state.ByteSize != 5 ? TWOSTOPBITS : stopBits);
    // setSettings() is expected to switch binary mode on and every output flow control off,
    // whatever the line held before.
    state.fBinary = 1;
    state.fOutxCtsFlow = 0;
    state.fOutxDsrFlow = 0;
    state.fOutX = 0;
    state.fDsrSensitivity = 0;
    return state;
}

// The handles the process holds; -1 when the system does not count them (Wine's count is always
// 0, which no running process has).
qint64 openHandleCount()
{
    DWORD count = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &count) || count == 0)
        return -1;
    return count;
}

#else

const int portInUse = EBUSY;
const char missingPort[] = "ttyNoSuchPort7";

// Returns the standard C library's text for an errno value, for comparison with errorString() on
// this platform.
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The settings of a terminal as stty shows them to another program.
QString sttyAll(const QString &path)
{
    // Runs stty -a on the device and gives it 30 seconds to finish. Any failure gives an empty
    // string, which sttyFlags turns into an empty list.
    QProcess stty;
    if (!startChildProcess(stty, QStringLiteral("stty"),
                           { QStringLiteral("-F"), path, QStringLiteral("-a") })
        || !stty.waitForFinished(30000) || stty.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(stty.readAllStandardOutput());
}

// True only when stty exits with 0. QProcess::execute returns a negative value when stty cannot
// start or crashes, and that counts as failure too.
bool stty(const QString &path, const QStringList &settings)
{
    return QProcess::execute(QStringLiteral("stty"),
                             QStringList{ QStringLiteral("-F"), path } + settings)
        == 0;
}

// Splits stty -a output on whitespace and semicolons, so every flag and the bare speed stand as
// separate words. For example, 'speed 9600 baud; -icanon' gives speed, 9600, baud and -icanon.
QStringList sttyFlags(const QString &path)
{
    return sttyAll(path).split(QRegularExpression(QStringLiteral("[\\s;]+")), Qt::SkipEmptyParts);
}

qint64 openHandleCount()
{
    // Counts the process's open descriptors through /proc/self/fd. QDir::System makes the listing
    // include entries that point to devices, sockets and pipes.
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::System | QDir::NoDotAndDotDot)
        .size();
}

#endif

// Returns every byte value once, 0 to 255 in order. A transfer of it shows any byte the line
// alters or drops, including control characters and line ends.
QByteArray allByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// Sends one byte every interval from another thread until stopped or count bytes went.
class Trickle
{
public:
    // The thread starts from the initializer list and sleeps intervalMs before each send. It sends
    // 'a', 'b' and onwards, cycling through 26 letters. The line is captured by reference and must
    // outlive the Trickle.
    Trickle(const SerialLine &line, int intervalMs, int count = std::numeric_limits<int>::max())
        : m_thread([this, &line, intervalMs, count] {
            for (int i = 0; i < count && !m_stop; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
                line.send(QByteArray(1, char('a' + i % 26)));
            }
        })
    { }
    // Joining after setting the flag lets the thread finish at most its current sleep and send, so
    // no byte follows once the destructor returns.
    ~Trickle()
    {
        m_stop = true;
        m_thread.join();
    }
    Q_DISABLE_COPY(Trickle)

private:
    // m_stop is declared before m_thread, so it is initialized before the thread that reads it
    // starts.
    std::atomic<bool> m_stop{ false };
    std::thread m_thread;
};

} // namespace

class tst_Serial : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newDeviceIsClosed();
    void portNames_data();
    void portNames();
    void openFails_data();
    void openFails();
    void failedOpensLeakNothing();
    void openModes_data();
    void openModes();
    void secondOpenWarnsAndKeepsThePort();
    void exclusiveUse();
    void destructionFreesThePort();
    void closeTwice();
    void handleIsThePort();
    void settingsReadBack_data();
    void settingsReadBack();
    void settingsReadBackOnAUart_data();
    void settingsReadBackOnAUart();
    void settingsLeaveInputFlowAndModemControl_data();
    void settingsLeaveInputFlowAndModemControl();
    void customBaudRate();
    void invalidSettingsChangeNothing_data();
    void invalidSettingsChangeNothing();
    void closedDeviceRefusesSettingsAndTimeouts();
    void bytesBothWays();
    void bytesThroughNullModem();
    void readTimeouts_data();
    void readTimeouts();
    void freshPortWaitsForTheWholeCount();
    void writeEndsAtItsDeadline();
    void clearInputBuffer();
    void bufferedOpenCountsTheBaseBuffer();
    void hangUpSetsTheErrorString();
    void enumDevicesListsOpenableNames();

private:
    // The test's own serial line: the test talks through its far end with the device that opens
    // the near end.
    SerialLine &line() { return *m_line; }
    bool openLine(Serial &serial, std::optional<QIODevice::OpenMode> mode = std::nullopt);
    bool openRawLine(Serial &serial, std::optional<QIODevice::OpenMode> mode = std::nullopt);

    // Replaced in init() for every case and released in cleanup(). bytesThroughNullModem releases
    // it early.
    std::unique_ptr<SerialLine> m_line;
};

void tst_Serial::init()
{
    // A fresh line for every case, so bytes or settings left by one case never reach the next. An
    // invalid line fails the case with the line's own error string.
    m_line = std::make_unique<SerialLine>();
    QVERIFY2(m_line->isValid(), qPrintable(m_line->errorString()));
}

void tst_Serial::cleanup()
{
    m_line.reset();
}

// Opens serial on the near end of the line, in open()'s own mode unless one is given.
bool tst_Serial::openLine(Serial &serial, std::optional<QIODevice::OpenMode> mode)
{
    serial.setFileName(m_line->portName());
    // open() with no mode is expected to open ReadWrite | Unbuffered, as portNames and
    // secondOpenWarnsAndKeepsThePort check.
    return mode ? serial.open(*mode) : serial.open();
}

// Opens the line as a plain 9600 8N1 one, as most cases want it.
bool tst_Serial::openRawLine(Serial &serial, std::optional<QIODevice::OpenMode> mode)
{
    // The && skips setSettings() when the open failed.
    return openLine(serial, mode)
        && serial.setSettings(9600, 8, Serial::NoParity, Serial::OneStopBit);
}

// A default Serial has no name and a handle of -1 cast to a pointer. It is sequential, has nothing
// available and reports its own class name.
void tst_Serial::newDeviceIsClosed()
{
    Serial serial;
    QVERIFY(serial.fileName().isEmpty());
    QCOMPARE(serial.handle(), reinterpret_cast<void *>(-1));
    QVERIFY(!serial.isOpen());
    QVERIFY(serial.isSequential());
    QCOMPARE(serial.bytesAvailable(), qint64(0));
    QCOMPARE(serial.metaObject()->className(), "Serial");
}

void tst_Serial::portNames_data()
{
    QTest::addColumn<QString>("kind");
#ifdef Q_OS_WIN
    QTest::newRow("name") << QStringLiteral("name");
    QTest::newRow("device path") << QStringLiteral("device path");
    QTest::newRow("device path with slashes") << QStringLiteral("slashes");
    QTest::newRow("name in lower case") << QStringLiteral("lower case");
#else
    QTest::newRow("absolute path") << QStringLiteral("absolute");
    QTest::newRow("name under /dev") << QStringLiteral("relative");
    QTest::newRow("link to the device") << QStringLiteral("link");
#endif
}

// Each kind rewrites the line's port name into another form that open() must accept, and
// fileName() must return the name exactly as given. 'relative' strips /dev/, so /dev/ttyX becomes
// ttyX, and 'link' opens through a symbolic link in a temporary directory. The Windows kinds
// prepend the device-namespace prefix with backslashes or forward slashes, or lower-case the name.
void tst_Serial::portNames()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString name = line().portName();
    if (kind == QLatin1String("relative")) {
        name.remove(0, int(std::strlen("/dev/")));
    } else if (kind == QLatin1String("link")) {
        name = dir.filePath(QStringLiteral("ttyLink"));
        QVERIFY(QFile::link(line().portName(), name));
    } else if (kind == QLatin1String("device path")) {
        name.prepend(QLatin1String("\\\\.\\"));
    } else if (kind == QLatin1String("slashes")) {
        name.prepend(QLatin1String("//./"));
    } else if (kind == QLatin1String("lower case")) {
        name = name.toLower();
    }

    Serial serial;
    serial.setFileName(name);
    QVERIFY2(serial.open(), qPrintable(serial.errorString()));
    QCOMPARE(serial.fileName(), name);
    QCOMPARE(serial.openMode(), QIODevice::ReadWrite | QIODevice::Unbuffered);
    QVERIFY(line().send("ping"));
    // An interval of 0 and a total of 5000 let the read wait up to 5 seconds for the four bytes.
    QVERIFY(serial.setTimeouts(0, 5000, 0));
    QCOMPARE(serial.read(4), QByteArray("ping"));
}

void tst_Serial::openFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");
#ifdef Q_OS_WIN
    QTest::newRow("empty name") << QString() << int(ERROR_PATH_NOT_FOUND);
    QTest::newRow("missing port") << QString::fromLatin1(missingPort) << int(ERROR_FILE_NOT_FOUND);
    QTest::newRow("directory") << QStringLiteral("directory") << int(ERROR_ACCESS_DENIED);
    QTest::newRow("regular file") << QStringLiteral("regular") << int(ERROR_BAD_DEVICE);
#else
    QTest::newRow("empty name") << QString() << ENOENT;
    QTest::newRow("missing device") << QString::fromLatin1(missingPort) << ENOENT;
    QTest::newRow("directory") << QStringLiteral("directory") << EISDIR;
    QTest::newRow("regular file") << QStringLiteral("regular") << ENOTTY;
#endif
}

// The placeholders 'directory' and 'regular' are replaced by a real temporary directory and by an
// empty file created in it. The error string must equal the system's text for the expected code,
// and a failed open must leave the handle invalid while keeping the name.
void tst_Serial::openFails()
{
    QFETCH(QString, name);
    QFETCH(int, error);
    QTemporaryDir dir;
    if (name == QLatin1String("directory")) {
        name = QDir::toNativeSeparators(dir.path());
    } else if (name == QLatin1String("regular")) {
        name = QDir::toNativeSeparators(dir.filePath(name));
        QFile file(name);
        // The QFile closes when this block ends, before Serial tries the path.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    Serial serial;
    serial.setFileName(name);
    QVERIFY(!serial.open());
    QCOMPARE(serial.errorString(), systemError(error));
    QVERIFY(!serial.isOpen());
    QCOMPARE(serial.handle(), reinterpret_cast<void *>(-1));
    QCOMPARE(serial.fileName(), name);
    // Nothing is left open (Windows removes no file that is open).
    if (name.endsWith(QLatin1String("regular")))
        QVERIFY(QFile::remove(name));
}

// Tries four kinds of failing open 200 times each on one Serial: a port that holder keeps open, a
// regular file, a directory and a missing port. Every handle a failed open kept would raise the
// count, by up to 800 in all, so equal counts show that none is kept. The file is created and
// closed before the first count, so its own handle is not counted.
void tst_Serial::failedOpensLeakNothing()
{
    if (openHandleCount() < 0)
        QSKIP("The system does not count the process's handles: under Wine "
              "GetProcessHandleCount() reports 0 for every process.");
    Serial holder;
    QVERIFY(openLine(holder));
    QTemporaryDir dir;
    const QString regular = QDir::toNativeSeparators(dir.filePath(QStringLiteral("regular")));
    QFile file(regular);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const qint64 before = openHandleCount();
    Serial serial;
    for (int i = 0; i < 200; ++i) {
        for (const QString &name :
             { line().portName(), regular, QDir::toNativeSeparators(dir.path()),
               QString::fromLatin1(missingPort) }) {
            serial.setFileName(name);
            QVERIFY2(!serial.open(), qPrintable(name));
        }
    }
    QCOMPARE(openHandleCount(), before);
}

void tst_Serial::openModes_data()
{
    QTest::addColumn<int>("openMode");
    QTest::newRow("read") << int(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QTest::newRow("write") << int(QIODevice::WriteOnly | QIODevice::Unbuffered);
    QTest::newRow("read and write, buffered") << int(QIODevice::ReadWrite);
}

// Write-only and read-only opens are checked only in the direction they allow, while the buffered
// ReadWrite case is checked both ways. The timeouts (0, 2000, 2000) bound the write at 2 seconds.
// Before reading, the total is raised to 5 seconds with a 50 ms interval.
void tst_Serial::openModes()
{
    QFETCH(int, openMode);
    const QIODevice::OpenMode mode(openMode);
    Serial serial;
    QVERIFY2(openLine(serial, mode), qPrintable(serial.errorString()));
    QCOMPARE(serial.openMode(), mode);
    QVERIFY(serial.setTimeouts(0, 2000, 2000));
    if (mode & QIODevice::WriteOnly) {
        QCOMPARE(serial.write("out"), qint64(3));
        QCOMPARE(line().receive(3), QByteArray("out"));
    }
    if (mode & QIODevice::ReadOnly) {
        QVERIFY(line().send("in"));
        QVERIFY(serial.setTimeouts(50, 5000, 0));
        QCOMPARE(serial.read(2), QByteArray("in"));
    }
}

// A second open() on an open Serial must fail with a warning naming the port. The first open's
// handle, mode and working line must stay as they were.
void tst_Serial::secondOpenWarnsAndKeepsThePort()
{
    Serial serial;
    QVERIFY(openLine(serial));
    void *const handle = serial.handle();
    {
        WarningLog log;
        QVERIFY(!serial.open(QIODevice::ReadOnly));
        QCOMPARE(log.warnings(),
                 QStringList(QStringLiteral("Serial::open: Serial (%1) is already open")
                                 .arg(line().portName())));
    }
    QVERIFY(serial.isOpen());
    QCOMPARE(serial.handle(), handle);
    QCOMPARE(serial.openMode(), QIODevice::ReadWrite | QIODevice::Unbuffered);
    QCOMPARE(serial.write("still"), qint64(5));
    QCOMPARE(line().receive(5), QByteArray("still"));
}

// While first holds the port, a second Serial must fail with the platform's in-use error. After
// first.close(), second can open with open() alone, because the failed openLine already gave it
// the name.
void tst_Serial::exclusiveUse()
{
    if (TestSystem::runsUnderWine())
        QSKIP("Wine does not keep a second opener out of a COM port: it checks sharing modes "
              "only for regular files and directories.");
    Serial first;
    QVERIFY(openLine(first));

    Serial second;
    QVERIFY(!openLine(second));
    QCOMPARE(second.errorString(), systemError(portInUse));
    QVERIFY(!second.isOpen());
#ifndef Q_OS_WIN
    // Another program asking for the port exclusively is kept out as well, root or not.
    const QStringList flockArguments{ QStringLiteral("--nonblock"),
                                      QStringLiteral("--conflict-exit-code"), QStringLiteral("99"),
                                      line().portName(), QStringLiteral("true") };
    // flock with --nonblock exits with the conflict code 99 when it cannot get the lock at once.
    QCOMPARE(QProcess::execute(QStringLiteral("flock"), flockArguments), 99);
#endif

    first.close();
#ifndef Q_OS_WIN
    // After close() the same flock gets the lock and runs true, so it exits with 0.
    QCOMPARE(QProcess::execute(QStringLiteral("flock"), flockArguments), 0);
#endif
    QVERIFY2(second.open(), qPrintable(second.errorString()));
}

// Destroying an open Serial must release the port without a close() call, so a new Serial can open
// it at once.
void tst_Serial::destructionFreesThePort()
{
    {
        Serial first;
        QVERIFY(openLine(first));
    }
    Serial second;
    QVERIFY2(openLine(second), qPrintable(second.errorString()));
}

// close() on a Serial that was never opened, and a second close() after a real one, are both
// quiet. aboutToClose fires once for the one real close, nothing is logged, and the device can be
// opened again afterwards.
void tst_Serial::closeTwice()
{
    WarningLog log;
    Serial serial;
    serial.close();
    QVERIFY(openLine(serial));
    QSignalSpy aboutToClose(&serial, &QIODevice::aboutToClose);
    serial.close();
    serial.close();
    QCOMPARE(aboutToClose.count(), 1);
    QVERIFY(!serial.isOpen());
    QCOMPARE(serial.handle(), reinterpret_cast<void *>(-1));
    QVERIFY(log.warnings().isEmpty());
    QVERIFY(serial.open());
}

void tst_Serial::handleIsThePort()
{
    Serial serial;
    QVERIFY(openLine(serial));
#ifdef Q_OS_WIN
    // A communications handle, and the one that reaches the line.
    const HANDLE handle = serial.handle();
    QCOMPARE(GetFileType(handle), DWORD(FILE_TYPE_CHAR));
    QVERIFY(lineState(serial).DCBlength != 0);
    DWORD written = 0;
    // Bytes written straight through the handle must arrive at the far end.
    QVERIFY(WriteFile(handle, "handle", 6, &written, nullptr));
    QCOMPARE(written, DWORD(6));
    QCOMPARE(line().receive(6), QByteArray("handle"));
#else
    // On POSIX the pointer's value is the file descriptor. Matching st_rdev for the descriptor and
    // for the port's path shows that both reach the same device.
    const int fd = int(reinterpret_cast<std::intptr_t>(serial.handle()));
    struct stat viaHandle
    { };
    struct stat viaPath
    { };
    QCOMPARE(::fstat(fd, &viaHandle), 0);
    QCOMPARE(::stat(QFile::encodeName(line().portName()).constData(), &viaPath), 0);
    QCOMPARE(viaHandle.st_rdev, viaPath.st_rdev);
    QVERIFY(isatty(fd));
#endif
}

// Each row gives the settings to ask for and the stty words that must appear afterwards. It also
// gives the framing words that only a real UART keeps, which settingsReadBackOnAUart checks. flags
// always adds the raw-mode words: no canonical input, echo, signals, CR translation, output
// processing or output flow control, with the modem lines ignored and the receiver enabled.
void tst_Serial::settingsReadBack_data()
{
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    // As stty shows them on Linux; Windows reads the codes back as they were given.
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QStringList>("framing");

    // A pseudo-terminal keeps 8 data bits without parity whatever it is told (it frames
    // nothing); everything else it keeps, so it shows what the device asked for.
    const QStringList raw{ QStringLiteral("-icanon"), QStringLiteral("-echo"),
                           QStringLiteral("-isig"),   QStringLiteral("-icrnl"),
                           QStringLiteral("-opost"),  QStringLiteral("-crtscts"),
                           QStringLiteral("-ixon"),   QStringLiteral("clocal"),
                           QStringLiteral("cread") };
    const auto words = [](const char *line) {
        return QString::fromLatin1(line).split(QLatin1Char(' '));
    };
    const auto flags = [&raw, &words](const char *line) {
        return raw + words(line);
    };
    QTest::newRow("9600 8N1") << 9600 << 8 << int(Serial::NoParity) << int(Serial::OneStopBit)
                              << flags("9600 -parodd -cmspar -cstopb") << words("cs8 -parenb");
    QTest::newRow("115200 7E1") << 115200 << 7 << int(Serial::EvenParity) << int(Serial::OneStopBit)
                                << flags("115200 -parodd -cmspar -cstopb") << words("cs7 parenb");
    QTest::newRow("19200 8O2") << 19200 << 8 << int(Serial::OddParity) << int(Serial::TwoStopBits)
                               << flags("19200 parodd -cmspar cstopb") << words("cs8 parenb");
    // Mark parity shows as parodd together with cmspar.
    QTest::newRow("1200 6M1") << 1200 << 6 << int(Serial::MarkParity) << int(Serial::OneStopBit)
                              << flags("1200 parodd cmspar -cstopb") << words("cs6 parenb");
    // Space parity shows as -parodd with cmspar. termios has only cstopb for the stop bits, which
    // with 5 data bits means 1.5.
    QTest::newRow("300 5S1.5") << 300 << 5 << int(Serial::SpaceParity)
                               << int(Serial::OneAndHalfStopBits)
                               << flags("300 -parodd cmspar cstopb") << words("cs5 parenb");
    QTest::newRow("4000000 8N2") << 4000000 << 8 << int(Serial::NoParity)
                                 << int(Serial::TwoStopBits)
                                 << flags("4000000 -parodd -cmspar cstopb") << words("cs8 -parenb");
}

// On Windows the state read back is compared with requestedState() built over that same state, so
// only the members setSettings() sets are checked. Framing stays as the line shows it. On POSIX
// the line starts cooked with output flow control, so each raw-mode word must come from
// setSettings() itself.
void tst_Serial::settingsReadBack()
{
    QFETCH(int, baudRate);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(QStringList, flags);
#ifdef Q_OS_WIN
    Serial serial;
    QVERIFY(openLine(serial));
    // Start from output held by CTS, DSR and XON/XOFF, as another program may have left it.
    QVERIFY(changeLineState(serial, [](DCB &state) {
        state.fOutxCtsFlow = 1;
        state.fOutxDsrFlow = 1;
        state.fDsrSensitivity = 1;
        state.fOutX = 1;
    }));

    QVERIFY(
        serial.setSettings(baudRate, dataBits, Serial::Parity(parity), Serial::StopBits(stopBits)));
    const DCB shown = lineState(serial);
    QVERIFY(shown.DCBlength != 0);
    QCOMPARE(setMembers(shown),
             setMembers(requestedState(shown, baudRate, dataBits, parity, stopBits, false)));
#else
    // Start from a cooked terminal with output flow control, as a login line has it.
    QVERIFY(stty(line().portName(),
                 { QStringLiteral("sane"), QStringLiteral("ixon"), QStringLiteral("crtscts") }));
    Serial serial;
    QVERIFY(openLine(serial));

    QVERIFY(
        serial.setSettings(baudRate, dataBits, Serial::Parity(parity), Serial::StopBits(stopBits)));
    const QStringList shown = sttyFlags(line().portName());
    // Every expected word must be among the words stty shows, and a failure lists all of them.
    for (const QString &flag : flags)
        QVERIFY2(shown.contains(flag),
                 qPrintable(flag + QLatin1String(" missing from: ") + shown.join(u' ')));
#endif
}

void tst_Serial::settingsReadBackOnAUart_data()
{
    // Reuses the same rows, whose framing words this case checks as well.
    settingsReadBack_data();
}

// Runs the same settings on a real port if one is free. It takes the first listed port, outside
// the excluded ones, that opens and saves its state, and a scope guard restores that state
// whatever the outcome. Framing is checked here too, because a UART keeps data bits and parity.
void tst_Serial::settingsReadBackOnAUart()
{
    QFETCH(int, baudRate);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(QStringList, flags);
    QFETCH(QStringList, framing);
#ifdef Q_OS_WIN
    if (TestSystem::runsUnderWine())
        QSKIP("Under Wine the test's COM ports are pseudo-terminals, which frame nothing, and a "
              "Windows program cannot tell them from a UART.");
    // Not the test's own line.
    const QStringList excluded{ line().portName() };
#else
    // Never the kernel's console.
    QFile console(QStringLiteral("/sys/class/tty/console/active"));
    // The file lists the devices the kernel console uses, separated by whitespace. If it cannot be
    // read, no port is excluded.
    const QStringList excluded = console.open(QIODevice::ReadOnly)
        ? QString::fromLatin1(console.readAll())
              .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
        : QStringList();
#endif
    // Only a port nobody uses.
    Serial serial;
    // The loop leaves serial open on the first port that opens. If none opens, serial stays closed
    // and the check below skips the case.
    for (const QString &name : Serial::EnumDevices()) {
        if (excluded.contains(name))
            continue;
        serial.setFileName(name);
        if (serial.open())
            break;
    }
    if (!serial.isOpen())
        QSKIP("This machine has no serial port free for the test.");
#ifdef Q_OS_WIN
    const DCB saved = lineState(serial);
    QVERIFY(saved.DCBlength != 0);
    // restore is declared after serial, so it runs while the port is still open and its handle is
    // still valid.
    const auto restore = qScopeGuard([&] {
        DCB state = saved;
        SetCommState(serial.handle(), &state);
    });
#else
    // EnumDevices() gives bare names, so the path for stty is rebuilt with /dev/.
    const QString path = QLatin1String("/dev/") + serial.fileName();
    QProcess save;
    QVERIFY(startChildProcess(save, QStringLiteral("stty"),
                              { QStringLiteral("-F"), path, QStringLiteral("-g") }));
    QVERIFY(save.waitForFinished(30000));
    // stty -g prints the settings as one word that stty accepts back, which restore passes at
    // scope exit.
    const QString saved = QString::fromLatin1(save.readAllStandardOutput()).trimmed();
    const auto restore = qScopeGuard([&] { stty(path, { saved }); });
#endif

    // A driver that refuses the settings makes the case skip rather than fail.
    if (!serial.setSettings(baudRate, dataBits, Serial::Parity(parity), Serial::StopBits(stopBits)))
        QSKIP("The port's driver does not offer these settings.");
#ifdef Q_OS_WIN
    const DCB shown = lineState(serial);
    QCOMPARE(setMembers(shown),
             setMembers(requestedState(shown, baudRate, dataBits, parity, stopBits, true)));
#else
    const QStringList shown = sttyFlags(path);
    for (const QString &flag : flags + framing)
        QVERIFY2(shown.contains(flag),
                 qPrintable(flag + QLatin1String(" missing from: ") + shown.join(u' ')));
#endif
}

void tst_Serial::settingsLeaveInputFlowAndModemControl_data()
{
    QTest::addColumn<bool>("on");
    // As stty shows them on Linux.
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("on") << true << QStringList{ QStringLiteral("ixoff"), QStringLiteral("hupcl") };
    QTest::newRow("off") << false
                         << QStringList{ QStringLiteral("-ixoff"), QStringLiteral("-hupcl") };
}

// On POSIX, input XON/XOFF and hang-up on close are set on or off before the open, and must still
// read the same after openRawLine's setSettings(). On Windows the members keptMembers() lists are
// set through the handle. What the line actually took must be the same before and after
// setSettings().
void tst_Serial::settingsLeaveInputFlowAndModemControl()
{
    QFETCH(bool, on);
    QFETCH(QStringList, kept);
#ifdef Q_OS_WIN
    Serial serial;
    QVERIFY(openLine(serial));
    QVERIFY(changeLineState(serial, [on](DCB &state) {
        state.fParity = on;
        state.fDtrControl = on ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE;
        state.fRtsControl = on ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
        state.fInX = on;
        state.fTXContinueOnXoff = on;
        state.fErrorChar = on;
        state.fNull = on;
        state.fAbortOnError = on;
    }));
    // What the line took of that (under Wine, on a pseudo-terminal, XON/XOFF of input only).
    const QString before = keptMembers(lineState(serial));
    QVERIFY(serial.setSettings(9600, 8, Serial::NoParity, Serial::OneStopBit));
    QCOMPARE(keptMembers(lineState(serial)), before);
#else
    Q_UNUSED(on)
    QVERIFY(stty(line().portName(), kept));
    Serial serial;
    QVERIFY(openRawLine(serial));
    const QStringList shown = sttyFlags(line().portName());
    for (const QString &flag : kept)
        QVERIFY2(shown.contains(flag), qPrintable(flag));
#endif
}

void tst_Serial::customBaudRate()
{
    if (TestSystem::runsUnderWine())
        QSKIP("Wine sets rates other than the standard ones only through a serial driver's "
              "custom divisor, which a pseudo-terminal does not have: it runs the line at 38400 "
              "and reports success.");
    Serial serial;
    QVERIFY(openLine(serial));
    // A pseudo-terminal runs any rate it is given.
    QVERIFY(serial.setSettings(31250, 7, Serial::EvenParity, Serial::TwoStopBits));
#ifdef Q_OS_WIN
    const DCB shown = lineState(serial);
    QCOMPARE(setMembers(shown),
             setMembers(
                 requestedState(shown, 31250, 7, Serial::EvenParity, Serial::TwoStopBits, false)));
#else
    const QStringList shown = sttyFlags(line().portName());
    // The rate itself is not checked here, only even parity, two stop bits and the output flow
    // controls being off.
    for (const char *flag : { "-parodd", "cstopb", "-crtscts", "-ixon" })
        QVERIFY2(shown.contains(QLatin1String(flag)), flag);
#endif
}

// Each row breaks one argument with a value the test expects setSettings() to refuse: a rate of 0
// or below, 4 or 9 data bits, or parity and stop-bit codes past either end.
void tst_Serial::invalidSettingsChangeNothing_data()
{
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("baud rate 0") << 0 << 8 << 0 << 0;
    QTest::newRow("negative baud rate") << -9600 << 8 << 0 << 0;
    QTest::newRow("4 data bits") << 9600 << 4 << 0 << 0;
    QTest::newRow("9 data bits") << 9600 << 9 << 0 << 0;
    QTest::newRow("parity 5") << 9600 << 8 << 5 << 0;
    QTest::newRow("parity -1") << 9600 << 8 << -1 << 0;
    QTest::newRow("stop bits 3") << 9600 << 8 << 0 << 3;
    QTest::newRow("stop bits -1") << 9600 << 8 << 0 << -1;
}

// The line is first moved to 19200, so a refused call that still wrote some default rate would
// show in the comparison. The whole state must read the same before and after, and the refusal
// must log no warning.
void tst_Serial::invalidSettingsChangeNothing()
{
    QFETCH(int, baudRate);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
#ifdef Q_OS_WIN
    Serial serial;
    QVERIFY(openLine(serial));
    QVERIFY(changeLineState(serial, [](DCB &state) { state.BaudRate = CBR_19200; }));
    const auto wholeState = [&serial] {
        const DCB state = lineState(serial);
        return state.DCBlength ? setMembers(state) + QLatin1String(", ") + keptMembers(state)
                               : QString();
    };
#else
    QVERIFY(stty(line().portName(), { QStringLiteral("sane"), QStringLiteral("19200") }));
    Serial serial;
    QVERIFY(openLine(serial));
    const auto wholeState = [this] {
        return sttyAll(line().portName());
    };
#endif
    // wholeState is the full DCB as text on Windows and all of stty -a elsewhere. An empty read
    // would make the comparison meaningless, so it is checked.
    const QString before = wholeState();
    QVERIFY(!before.isEmpty());

    WarningLog log;
    QVERIFY(!serial.setSettings(baudRate, dataBits, Serial::Parity(parity),
                                Serial::StopBits(stopBits)));
    QCOMPARE(wholeState(), before);
    QVERIFY(log.warnings().isEmpty());
}

// Both calls fail on a closed device, but only setSettings() warns. The log still holds that
// single warning after setTimeouts().
void tst_Serial::closedDeviceRefusesSettingsAndTimeouts()
{
    Serial serial;
    WarningLog log;
    QVERIFY(!serial.setSettings(9600, 8, Serial::NoParity, Serial::OneStopBit));
    const QStringList notOpen{ QStringLiteral("Serial::setSettings: File is not open") };
    QCOMPARE(log.warnings(), notOpen);
    QVERIFY(!serial.setTimeouts(50, 500, 1000));
    QCOMPARE(log.warnings(), notOpen);
}

void tst_Serial::bytesBothWays()
{
    Serial serial;
    QVERIFY(openLine(serial));
    // At 115200 8N1 every byte value must pass unchanged both ways, which fails if any byte is
    // translated or acted on as flow control.
    QVERIFY(serial.setSettings(115200, 8, Serial::NoParity, Serial::OneStopBit));
    QVERIFY(serial.setTimeouts(200, 10000, 10000));
    const QByteArray bytes = allByteValues();

    QCOMPARE(serial.write(bytes), qint64(bytes.size()));
    QCOMPARE(line().receive(bytes.size()), bytes);
    QVERIFY(line().send(bytes));
    QCOMPARE(serial.read(bytes.size()), bytes);
}

void tst_Serial::bytesThroughNullModem()
{
    // On Windows the cable is the test's own line, whose far end the line holds.
    m_line.reset();
    // NullModem provides two ports joined to each other. Both ends are opened and set up alike,
    // with a 500 ms interval and 10-second totals.
    NullModem cable;
    QVERIFY2(cable.start(), qPrintable(cable.errorString()));
    Serial left;
    Serial right;
    left.setFileName(cable.firstEnd());
    right.setFileName(cable.secondEnd());
    for (Serial *end : { &left, &right }) {
        QVERIFY2(end->open(), qPrintable(end->errorString()));
        QVERIFY(end->setSettings(57600, 8, Serial::NoParity, Serial::OneStopBit));
        QVERIFY(end->setTimeouts(500, 10000, 10000));
    }
    QByteArray bytes;
    // 16 copies of every byte value make 4096 bytes, sent once in each direction.
    for (int i = 0; i < 16; ++i)
        bytes += allByteValues();

    QCOMPARE(left.write(bytes), qint64(bytes.size()));
    QCOMPARE(right.read(bytes.size()), bytes);
    QCOMPARE(right.write(bytes), qint64(bytes.size()));
    QCOMPARE(left.read(bytes.size()), bytes);
}

void tst_Serial::readTimeouts_data()
{
    // Rows give setTimeouts()' read interval and total, the bytes waiting before the read, an
    // optional trickle and the count asked for. They also give bounds on the bytes received and on
    // the milliseconds taken.
    QTest::addColumn<int>("readInterval");
    QTest::addColumn<int>("readTotal");
    QTest::addColumn<QByteArray>("sentBefore");
    QTest::addColumn<int>("trickleMs"); // one byte every trickleMs after the read began, 0: none
    QTest::addColumn<int>("trickleCount");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("minimumBytes");
    QTest::addColumn<int>("maximumBytes");
    QTest::addColumn<int>("minimumMs");
    QTest::addColumn<int>("maximumMs");

    // Lower bounds are what the time-outs promise; upper bounds only show which limit ended the
    // read, with plenty of room for a busy machine.
    QTest::newRow("nothing arrives: n + total")
        << 0 << 300 << QByteArray() << 0 << 0 << 10 << 0 << 0 << 310 << 8000;
    QTest::newRow("nothing arrives, interval set: n + total")
        << 50 << 300 << QByteArray() << 0 << 0 << 10 << 0 << 0 << 310 << 8000;
    // 'abc' is waiting, and once it is taken 100 ms of silence ends the read with 3 bytes, long
    // before the 20-second total.
    QTest::newRow("some bytes, then silence: interval")
        << 100 << 20000 << QByteArray("abc") << 0 << 0 << 10 << 3 << 3 << 100 << 8000;
    // The interval runs only between bytes. With nothing waiting, the read waits for the first
    // byte, sent 400 ms in, and then ends after 50 ms of silence with that one byte.
    QTest::newRow("interval waits for the first byte")
        << 50 << 20000 << QByteArray() << 400 << 1 << 10 << 1 << 1 << 400 << 15000;
    // Twenty bytes at 20 ms each fill the request; the twentieth is sent about 400 ms in. The
    // 2-second interval never runs out between them.
    QTest::newRow("steady trickle, all arrive")
        << 2000 << 30000 << QByteArray() << 20 << 20 << 20 << 20 << 20 << 380 << 25000;
    // With a byte every 20 ms and 400 asked for, the total ends the read at no less than 400 + 600
    // = 1000 ms, short of 400 bytes.
    QTest::newRow("steady trickle, total ends it")
        << 2000 << 600 << QByteArray() << 20 << 100000 << 400 << 1 << 399 << 1000 << 15000;
    // Six bytes wait and four are asked for, so the read returns the first four at once, with no
    // lower time bound.
    QTest::newRow("enough already there")
        << 0 << 20000 << QByteArray("abcdef") << 0 << 0 << 4 << 4 << 4 << 0 << 8000;
}

void tst_Serial::readTimeouts()
{
    QFETCH(int, readInterval);
    QFETCH(int, readTotal);
    QFETCH(QByteArray, sentBefore);
    QFETCH(int, trickleMs);
    QFETCH(int, trickleCount);
    QFETCH(int, requested);
    QFETCH(int, minimumBytes);
    QFETCH(int, maximumBytes);
    QFETCH(int, minimumMs);
    QFETCH(int, maximumMs);
    Serial serial;
    QVERIFY(openRawLine(serial));
    QVERIFY(serial.setTimeouts(readInterval, readTotal, 0));
    QVERIFY(line().send(sentBefore));
    // The waiting bytes must show as available before the clock starts. The trickle starts only
    // after it, so sentBefore never counts in the time taken.
    QTRY_COMPARE(serial.bytesAvailable(), qint64(sentBefore.size()));
    const QString errorBefore = serial.errorString();

    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<Trickle> trickle;
    if (trickleMs > 0)
        trickle.reset(new Trickle(line(), trickleMs, trickleCount));
    const QByteArray got = serial.read(requested);
    const qint64 elapsed = timer.elapsed();
    // Dropping the trickle joins its thread, so nothing more is sent once the read has returned.
    trickle.reset();

    QVERIFY2(got.size() >= minimumBytes && got.size() <= maximumBytes,
             qPrintable(QString::number(got.size())));
    // The lower bound is loosened by TestSystem::timeoutEarliness(). A read ended by a time-out
    // must leave errorString() as it was.
    QVERIFY2(elapsed >= minimumMs - TestSystem::timeoutEarliness() && elapsed <= maximumMs,
             qPrintable(QString::number(elapsed)));
    QVERIFY(got.startsWith(sentBefore.left(requested)));
    QCOMPARE(serial.errorString(), errorBefore);
}

// With no setTimeouts() call after opening, a read of 5 is expected to wait for all 5 bytes. 'ab'
// is waiting and 'cde' arrives 300 ms later from another thread, so the read takes at least 300
// ms.
void tst_Serial::freshPortWaitsForTheWholeCount()
{
    Serial serial;
    QVERIFY(openRawLine(serial));
    QVERIFY(line().send("ab"));
    QElapsedTimer timer;
    timer.start();
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        line().send("cde");
    });
    const QByteArray got = serial.read(5);
    const qint64 elapsed = timer.elapsed();
    late.join();
    QCOMPARE(got, QByteArray("abcde"));
    QVERIFY2(elapsed >= 300, qPrintable(QString::number(elapsed)));
}

void tst_Serial::writeEndsAtItsDeadline()
{
    Serial serial;
    QVERIFY(openRawLine(serial));
    // Nobody reads the other side: fill the line until a write comes back short.
    QVERIFY(serial.setTimeouts(0, 0, 0));
    const QByteArray chunk(256, 'x');
    qint64 written = chunk.size();
    // At most 4096 writes of 256 bytes, 1 MiB in all, before giving up on filling the line.
    for (int i = 0; i < 4096 && written == chunk.size(); ++i)
        written = serial.write(chunk);
    QVERIFY(written < chunk.size());
    const QString errorBefore = serial.errorString();

    // With a write total of 300, the deadline for 100 bytes is 100 + 300 = 400 ms. The write
    // returns short without failing and leaves errorString() as it was.
    QVERIFY(serial.setTimeouts(0, 0, 300));
    QElapsedTimer timer;
    timer.start();
    written = serial.write(QByteArray(100, 'y'));
    const qint64 elapsed = timer.elapsed();
    QVERIFY(written >= 0 && written < 100);
    QVERIFY2(elapsed >= 400 && elapsed < 10000, qPrintable(QString::number(elapsed)));
    QCOMPARE(serial.errorString(), errorBefore);
}

void tst_Serial::clearInputBuffer()
{
    Serial serial;
    QVERIFY(openRawLine(serial));
    QVERIFY(line().send("stale bytes"));
    QTRY_COMPARE(serial.bytesAvailable(), qint64(11));
    // The 11 bytes already received are dropped, so bytesAvailable() is 0 at once. Bytes sent
    // afterwards are read normally.
    serial.clearInputBuffer();
    QCOMPARE(serial.bytesAvailable(), qint64(0));

    QVERIFY(line().send("fresh"));
    QTRY_COMPARE(serial.bytesAvailable(), qint64(5));
    QVERIFY(serial.setTimeouts(0, 5000, 0));
    QCOMPARE(serial.read(5), QByteArray("fresh"));
}

void tst_Serial::bufferedOpenCountsTheBaseBuffer()
{
    Serial serial;
    // Opened without Unbuffered, so QIODevice keeps its own read buffer above the port.
    // bytesAvailable() must count both: 10 at first, 9 after a 1-byte read, and 11 once 2 more
    // arrive.
    QVERIFY(openRawLine(serial, QIODevice::ReadWrite));
    QVERIFY(serial.setTimeouts(100, 20000, 0));
    QVERIFY(line().send("0123456789"));
    QTRY_COMPARE(serial.bytesAvailable(), qint64(10));
    // The base reads ahead into its buffer; what it holds still counts as available.
    QCOMPARE(serial.read(1), QByteArray("0"));
    QCOMPARE(serial.bytesAvailable(), qint64(9));
    QVERIFY(line().send("ab"));
    QTRY_COMPARE(serial.bytesAvailable(), qint64(11));
}

void tst_Serial::hangUpSetsTheErrorString()
{
    // Once the far end hangs up, a read returns nothing and errorString() shows the system's text
    // for EIO.
    Serial serial;
    QVERIFY(openRawLine(serial));
    if (!line().hangUp())
        QSKIP("On Windows the test's line is a pair of COM ports that the test session keeps "
              "joined, and a test cannot take the far end away from it.");
    QCOMPARE(serial.read(4), QByteArray());
    QCOMPARE(serial.errorString(), systemError(EIO));
}

void tst_Serial::enumDevicesListsOpenableNames()
{
    // Every listed name must be bare, without a path separator. On POSIX it must also exist under
    // /dev and must not have a sysfs type of 0. It must open unless another opener holds it, and
    // no name may appear twice.
    QStringList names = Serial::EnumDevices();
#ifdef Q_OS_WIN
    // The test's line is a pair of installed ports.
    QVERIFY2(names.contains(line().portName()), qPrintable(names.join(u' ')));
#endif
    for (const QString &name : names) {
#ifdef Q_OS_WIN
        // Names, which open() makes device paths of.
        QVERIFY2(!name.contains(QLatin1Char('\\')), qPrintable(name));
#else
        QVERIFY2(!name.contains(QLatin1Char('/')), qPrintable(name));
        QVERIFY2(QFileInfo::exists(QLatin1String("/dev/") + name), qPrintable(name));
        // Ports reserved by the driver without a UART behind them are left out.
        QFile type(QLatin1String("/sys/class/tty/") + name + QLatin1String("/type"));
        if (type.open(QIODevice::ReadOnly))
            QVERIFY2(type.readAll().trimmed() != "0", qPrintable(name));
#endif
        Serial serial;
        serial.setFileName(name);
        if (!serial.open()) {
            // Someone else may have it; nothing else may keep a listed port from opening.
            QCOMPARE(serial.errorString(), systemError(portInUse));
        }
    }
    // removeDuplicates() returns how many entries it removed, so 0 means every name was listed
    // once.
    QCOMPARE(names.removeDuplicates(), 0);
}

QTEST_GUILESS_MAIN(tst_Serial)
#include "tst_serial.moc"
