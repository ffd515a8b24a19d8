// SPDX-License-Identifier: MIT
#include "cgglobal.h"

#include "scriptgate_p.h"
#include "scriptlimits_p.h"
#include "scriptwatch_p.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QJSValueIterator>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <cstddef>
#include <memory>
#include <vector>

namespace {

// A laboratory's expressions compute a number or a short list in well under a millisecond. The
// limits lie far beyond that and still keep the caller's thread, stack and memory: a second of
// script, its result included; results nested as deep as QJsonDocument reads (1024 levels) and
// holding at most 100,000 values (a few megabytes of variants, converted in a fraction of that
// second).
constexpr int scriptTimeLimitMsecs = 1000;
constexpr int resultDepthLimit = 1024;
constexpr int resultValueLimit = ScriptLimits::valueLimit;
// An array or object met again inside itself is found at once within this many levels, by a
// look at each level above; deeper, only when the path reaches the depth limit, so that the
// conversion costs what it converts at every depth.
constexpr std::size_t eagerCycleDepth = 32;
// The stack of the thread a script runs on. The engine's deepest native recursions, each bounded
// (its compiler's 4096 levels of syntax, its 1234 nested calls, the guards' 1024 levels), take at
// most 2.5 MiB in a release build on Linux, where 2 MiB is too little for a sum of 4090 terms; a
// thread's default, 1 MiB on Windows, is too little for most of them. The margin is for other
// compilers and the sanitizers; only the pages used are given memory.
constexpr uint evaluationStackBytes = 16u << 20;

// The script's value as the library's callers have always received it, at every depth of arrays
// and objects: undefined, null, a function and a symbol are no value, every number is a double,
// an array is a QVariantList and any other object a QVariantMap of its enumerable own properties,
// except dates, regular expressions, ArrayBuffers and URLs, which become what the engine makes of
// them. An array or object met again inside itself is empty there, as in the engine's own
// conversion.
//
// The engine's own conversion recurses once per level without a bound (arrays nested 100,000 deep
// overflow the stack), makes an entry for every index of a sparse array up to 2^32 - 1, and
// crashes on a symbol. This one keeps the arrays and objects it is inside on a list of its own,
// reads each property once, so that a getter cannot show one value to a check and another to the
// conversion, and gives up at the limits or when the watchdog has stopped the engine.
class ScriptResult
{
public:
    enum Refusal { Accepted, TooDeep, TooManyValues, Stopped };

    // Made before the script runs, which could make propertyIsEnumerable a built-in function that
    // works on the object it is called for without a bound, out of the watchdog's reach (e.g.
    // Array.prototype.fill, on an object whose length is 10^9).
    explicit ScriptResult(QJSEngine &engine);

    QVariant convert(const QJSValue &value);
    Refusal refusal() const { return m_refusal; }

private:
    // An array or object being converted: what it has become so far and how far it has gone.
    struct Container
    {
        QJSValue value;
        quint32 length = 0; // an array's
        quint32 next = 0;
        std::unique_ptr<QJSValueIterator> properties; // an object's
        QString name;
        QVariantList list;
        QVariantMap map;
        int valuesBefore = 0; // the values converted before this one
    };

    bool open(const QJSValue &value, QVariant *leaf);
    bool openContainer(const QJSValue &value, QVariant *leaf);
    bool cutAtFirstRecurrence(const QJSValue &value, QVariant *leaf);
    bool nextMember(Container &container, QJSValue *member);
    QVariant close();
    bool refuse(Refusal refusal);

    QJSEngine &m_engine;
    std::vector<Container> m_path; // outermost first
    int m_values = 0;
    Refusal m_refusal = Accepted;
    QJSValue m_propertyIsEnumerable;
};

ScriptResult::ScriptResult(QJSEngine &engine)
    : m_engine(engine)
    , m_propertyIsEnumerable(engine.globalObject()
                                 .property(QStringLiteral("Object"))
                                 .property(QStringLiteral("prototype"))
                                 .property(QStringLiteral("propertyIsEnumerable")))
{ }

QVariant empty(const QJSValue &container)
{
    return container.isArray() ? QVariant(QVariantList()) : QVariant(QVariantMap());
}

QVariant primitive(const QJSValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isNumber())
        return value.toNumber();
    if (value.isString())
        return value.toString();
    return QVariant();
}

QVariant ScriptResult::convert(const QJSValue &value)
{
    QVariant converted;
    if (!open(value, &converted))
        return converted;
    for (;;) {
        QJSValue member;
        const bool more = nextMember(m_path.back(), &member);
        if (more && open(member, &converted))
            continue;
        if (m_refusal != Accepted)
            return QVariant();
        if (!more) {
            converted = close();
            if (m_path.empty())
                return converted;
        }
        Container &container = m_path.back();
        if (container.properties)
            container.map.insert(container.name, std::move(converted));
        else
            container.list.append(std::move(converted));
    }
}

QVariant ScriptResult::close()
{
    Container done = std::move(m_path.back());
    m_path.pop_back();
    return done.properties ? QVariant(std::move(done.map)) : QVariant(std::move(done.list));
}

// Converts a value that holds no others into *leaf, or opens an array or object on the path and
// returns true.
bool ScriptResult::open(const QJSValue &value, QVariant *leaf)
{
    if (m_engine.isInterrupted())
        return refuse(Stopped);
    if (++m_values > resultValueLimit)
        return refuse(TooManyValues);
    if (!value.isObject()) {
        *leaf = primitive(value);
        return false;
    }
    if (value.isCallable())
        return false;
    if (value.isArray())
        return openContainer(value, leaf);
    if (value.isDate() || value.isRegExp()) {
        *leaf = value.toVariant();
        return false;
    }
    // Neither conversion runs script code or reads properties: each takes its own kind only.
    const QByteArray bytes = m_engine.fromScriptValue<QByteArray>(value);
    if (!bytes.isNull()) {
        *leaf = bytes;
        return false;
    }
    const QUrl url = m_engine.fromScriptValue<QUrl>(value);
    if (!url.isEmpty()) {
        *leaf = url;
        return false;
    }
    return openContainer(value, leaf);
}

bool ScriptResult::openContainer(const QJSValue &value, QVariant *leaf)
{
    if (m_path.size() < eagerCycleDepth) {
        for (const Container &outer : m_path) {
            if (outer.value.strictlyEquals(value)) {
                *leaf = empty(value);
                return false;
            }
        }
    } else if (m_path.size() == std::size_t(resultDepthLimit)) {
        if (cutAtFirstRecurrence(value, leaf))
            return false;
        return refuse(TooDeep);
    }
    Container container;
    container.value = value;
    container.valuesBefore = m_values - 1;
    if (value.isArray()) {
        container.length = value.property(QStringLiteral("length")).toUInt();
        if (container.length > quint32(resultValueLimit - m_values))
            return refuse(TooManyValues);
    } else {
        container.properties = std::make_unique<QJSValueIterator>(value);
    }
    m_path.push_back(std::move(container));
    return true;
}

// The path goes as deep as the limit: if an array or object recurred on it below the levels
// checked at once, the path is cut back to where it first did, which becomes empty there, as it
// would have been had every level been checked. The conversion then goes on from the level above,
// its values counted as they were.
bool ScriptResult::cutAtFirstRecurrence(const QJSValue &value, QVariant *leaf)
{
    const auto recurs = [this](const QJSValue &candidate, std::size_t end) {
        for (std::size_t i = 0; i < end; ++i) {
            if (m_path[i].value.strictlyEquals(candidate))
                return true;
        }
        return false;
    };
    for (std::size_t level = eagerCycleDepth; level < m_path.size(); ++level) {
        if (!recurs(m_path[level].value, level))
            continue;
        *leaf = empty(m_path[level].value);
        m_values = m_path[level].valuesBefore + 1;
        m_path.erase(m_path.begin() + std::ptrdiff_t(level), m_path.end());
        return true;
    }
    if (!recurs(value, m_path.size()))
        return false;
    *leaf = empty(value);
    return true;
}

bool ScriptResult::nextMember(Container &container, QJSValue *member)
{
    if (!container.properties) {
        if (container.next == container.length)
            return false;
        *member = container.value.property(container.next++);
        return true;
    }
    // The iterator takes one name at a time, non-enumerable ones too, and reads no value: a getter
    // runs once, when its value is converted. Object.keys would make every name at once (out of
    // the watchdog's reach: 10^9 of them for a typed array made in a moment) and run each getter.
    while (container.properties->hasNext()) {
        if (m_engine.isInterrupted())
            return refuse(Stopped);
        container.properties->next();
        const QString name = container.properties->name();
        if (m_propertyIsEnumerable.callWithInstance(container.value, { name }).toBool()) {
            container.name = name;
            *member = container.value.property(name);
            return true;
        }
    }
    return false;
}

bool ScriptResult::refuse(Refusal refusal)
{
    m_refusal = refusal;
    return false;
}

// The parentheses the script opens inside one another, at most: an upper bound on the nesting of
// the groups of every regular expression it writes, which the engine compiles by recursion before
// any guard runs.
int deepestParentheses(const QString &text)
{
    int depth = 0;
    int deepest = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('('))
            deepest = qMax(deepest, ++depth);
        else if (c == QLatin1Char(')') && depth > 0)
            --depth;
    }
    return deepest;
}

// Evaluates text on the calling thread; *warning says why nothing was returned, if so.
QVariant evaluate(const QString &text, QString *warning)
{
    // An engine per call, so that nothing one expression defines reaches the next, and an engine
    // the watchdog stopped is not used again. Made one thread at a time: each engine registers
    // its type conversions with Qt unless they are, and Qt warns of a conversion registered twice.
    static QMutex construction;
    QMutexLocker constructing(&construction);
    QJSEngine engine;
    constructing.unlock();
    const ScriptLimits limits(engine);
    if (!limits.installError().isEmpty()) {
        *warning = QStringLiteral("The limits of the script engine could not be installed (%1); "
                                  "the script was not run")
                       .arg(limits.installError());
        return QVariant();
    }
    ScriptResult result(engine);
    QVariant value;
    bool expired = false;
    {
        const ScriptWatch watch(engine, scriptTimeLimitMsecs);
        if (!watch.isWatched()) {
            *warning = QStringLiteral("No watchdog thread to stop the script; it was not run");
            return QVariant();
        }
        value = result.convert(engine.evaluate(text, QString(), 1));
        expired = watch.hasExpired();
    }
    if (engine.isInterrupted()) {
        *warning = expired ? QStringLiteral("The script ran past its time limit of %1 ms and was "
                                            "stopped")
                                 .arg(scriptTimeLimitMsecs)
                           : QStringLiteral("The script was stopped, as the QCoreApplication is "
                                            "being destroyed");
        return QVariant();
    }
    const QString refusal = limits.refusal();
    if (!refusal.isEmpty()) {
        *warning = refusal + QStringLiteral("; refused");
        return QVariant();
    }
    if (result.refusal() == ScriptResult::TooDeep) {
        *warning = QStringLiteral(
                       "The result nests arrays or objects deeper than the limit of %1 levels; "
                       "refused")
                       .arg(resultDepthLimit);
    } else if (result.refusal() == ScriptResult::TooManyValues) {
        *warning = QStringLiteral("The result holds more than the limit of %1 values; refused")
                       .arg(resultValueLimit);
    }
    return value;
}

} // namespace

QVariant eval(const QString &text)
{
    // The engine needs the application object, which is gone when a static object of the
    // application is destroyed at exit, and may be going on another thread.
    const ScriptPass pass;
    if (!pass.isOpen()) {
        qWarning("eval: No QCoreApplication, which the script engine needs; the script was not "
                 "run");
        return QVariant();
    }
    if (deepestParentheses(text) > ScriptLimits::depthLimit) {
        qWarning("eval: The script nests parentheses deeper than the limit of %d levels; refused",
                 ScriptLimits::depthLimit);
        return QVariant();
    }
    // The engine recurses natively, bounded in depth but not by the caller's stack, which may be
    // a thread's of 1 MiB or less: the script runs on a thread whose stack is known to hold it.
    QVariant value;
    QString warning;
    bool ran = false;
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        ran = true;
        value = evaluate(text, &warning);
    }));
    thread->setStackSize(evaluationStackBytes);
    thread->start();
    thread->wait();
    if (!ran)
        warning = QStringLiteral("No thread to run the script on; it was not run");
    if (!warning.isEmpty())
        qWarning("eval: %s", qPrintable(warning));
    return value;
}
