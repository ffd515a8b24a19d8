// SPDX-License-Identifier: MIT
// A second process over the same settings file: prints what a fresh process reads for a setting.
//   profileprobe value KEY      the stored value as text, or "<none>"
//   profileprobe set KEY TEXT   stores TEXT under KEY, then prints the value as "value" does
//   profileprobe remove KEY     removes KEY, then prints the value as "value" does
//   profileprobe NAMED-GETTER   one of the named getters below, called with its type's default
//   profileprobe ask TEXT       question(TEXT, Yes | No, No) without a GUI; prints the answer
//   profileprobe at-exit KEY TEXT
//                               prints the value as "value" does; then, at exit, a static object
//                               made before the first Profile::instance() prints it again, stores
//                               TEXT under KEY and prints the value once more
//   profileprobe eval TEXT      prints what eval(TEXT) gives, as QDebug writes it
//   profileprobe eval-while-the-application-goes
//                               four threads evaluate, endless scripts and short ones, until eval
//                               refuses, while main() destroys the QCoreApplication; prints
//                               "ended" when the threads have
//   profileprobe eval-at-exit TEXT
//                               at exit, a static object prints what eval(TEXT) gives, "<none>"
//                               for no value
//   profileprobe eval-in-main-and-at-exit TEXT
//                               prints what eval(TEXT) gives, then does so again at exit
#include <cgglobal.h>
#include <profile.h>

#include <QCoreApplication>
#include <QDebug>
#include <QSemaphore>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The probe writes UTF-8 on every platform, so that its readers decode it alike: Qt and the C
// run-time would write text in the ANSI code page on Windows, which holds no Chinese in a Western
// one.
void printLine(const QString &line, std::FILE *stream = stdout)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stream);
    std::fflush(stream);
}

void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    printLine(qFormatLogMessage(type, context, message), stderr);
}

// An object of the application made before main(), and so before the first Profile::instance();
// it uses the settings in its destructor, after main() has returned and the application object
// is gone.
struct SettingsAtExit
{
    ~SettingsAtExit()
    {
        if (!expression.isEmpty())
            print(eval(expression));
        if (key.isEmpty())
            return;
        Profile &profile = Profile::instance();
        print(profile.value(key));
        profile.setValue(key, text, true);
        print(profile.value(key));
    }
    static void print(const QVariant &value)
    {
        printLine(value.isValid() ? value.toString() : QStringLiteral("<none>"));
    }

    QString key;
    QString text;
    QString expression;
} settingsAtExit;

// The application object destroyed while other threads use eval(): each stops when eval refuses.
int evalWhileTheApplicationGoes(int argc, char *argv[])
{
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    std::vector<std::unique_ptr<QThread>> threads;
    QSemaphore started;
    for (int i = 0; i < 4; ++i) {
        const QString text = i % 2 ? QStringLiteral("6 * 7") : QStringLiteral("for (;;) {}");
        threads.emplace_back(QThread::create([text, &started] {
            started.release();
            while (eval(text).isValid()) { }
        }));
        threads.back()->start();
    }
    started.acquire(4);
    app.reset();
    for (const auto &thread : threads)
        thread->wait();
    printLine(QStringLiteral("ended"));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(writeMessage);
    if (argc == 2 && qstrcmp(argv[1], "eval-while-the-application-goes") == 0)
        return evalWhileTheApplicationGoes(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args.at(0) == QLatin1String("ask")) {
        printLine(QString::number(
            question(args.at(1), QMessageBox::Yes | QMessageBox::No, QMessageBox::No)));
        return 0;
    }

    if (args.size() == 2 && args.at(0) == QLatin1String("eval")) {
        QString text;
        QDebug(&text) << eval(args.at(1));
        printLine(text.trimmed());
        return 0;
    }
    if (args.size() == 2 && args.at(0) == QLatin1String("eval-at-exit")) {
        settingsAtExit.expression = args.at(1);
        return 0;
    }
    if (args.size() == 2 && args.at(0) == QLatin1String("eval-in-main-and-at-exit")) {
        SettingsAtExit::print(eval(args.at(1)));
        settingsAtExit.expression = args.at(1);
        return 0;
    }

    Profile &profile = Profile::instance();

    const QHash<QString, std::function<QString()>> getters = {
        { QStringLiteral("hospital"),
          [&] {
              return profile.hospital(QStringLiteral("<none>"));
          } },
        { QStringLiteral("color_of_waiting"),
          [&] {
              return profile.color_of_waiting(QColor()).name(QColor::HexArgb);
          } },
        { QStringLiteral("is_touch_screen"),
          [&] {
              return profile.is_touch_screen(false) ? QStringLiteral("true")
                                                    : QStringLiteral("false");
          } },
        { QStringLiteral("max_qc_file"),
          [&] {
              return QString::number(profile.max_qc_file(-1));
          } },
    };

    const auto printValue = [&](const QString &key) {
        const QVariant v = profile.value(key);
        SettingsAtExit::print(v);
        return 0;
    };
    if (args.size() == 2 && args.at(0) == QLatin1String("value"))
        return printValue(args.at(1));
    if (args.size() == 3 && args.at(0) == QLatin1String("set")) {
        profile.setValue(args.at(1), args.at(2), true);
        return printValue(args.at(1));
    }
    if (args.size() == 2 && args.at(0) == QLatin1String("remove")) {
        profile.remove(args.at(1));
        return printValue(args.at(1));
    }
    if (args.size() == 3 && args.at(0) == QLatin1String("at-exit")) {
        settingsAtExit.key = args.at(1);
        settingsAtExit.text = args.at(2);
        return printValue(args.at(1));
    }
    if (args.size() == 1 && getters.contains(args.at(0))) {
        printLine(getters.value(args.at(0))());
        return 0;
    }
    std::fputs(
        "usage: profileprobe value KEY | profileprobe set KEY TEXT | profileprobe remove KEY\n"
        "       profileprobe GETTER | profileprobe ask TEXT | profileprobe at-exit KEY TEXT\n"
        "       profileprobe eval TEXT | profileprobe eval-at-exit TEXT\n"
        "       profileprobe eval-in-main-and-at-exit TEXT | "
        "profileprobe eval-while-the-application-goes\n",
        stderr);
    return 2;
}
