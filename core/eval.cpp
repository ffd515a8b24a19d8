// SPDX-License-Identifier: MIT
#include "cgglobal.h"

#include "scriptlimits_p.h"
#include "scriptwatch_p.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QJSValueIterator>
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
constexpr int resultValueLimit = 100000;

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
    };

    bool open(const QJSValue &value, QVariant *leaf);
    bool openContainer(const QJSValue &value, QVariant *leaf);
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
    if (m_path.size() == std::size_t(resultDepthLimit))
        return refuse(TooDeep);
    for (const Container &outer : m_path) {
        if (outer.value.strictlyEquals(value)) {
            *leaf = value.isArray() ? QVariant(QVariantList()) : QVariant(QVariantMap());
            return false;
        }
    }
    Container container;
    container.value = value;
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

} // namespace

QVariant eval(const QString &text)
{
    // The engine needs the application object, which is gone when a static object of the
    // application is destroyed at exit.
    if (!QCoreApplication::instance()) {
        qWarning("eval: No QCoreApplication, which the script engine needs; the script was not "
                 "run");
        return QVariant();
    }
    // An engine per call, so that nothing one expression defines reaches the next, and an engine
    // the watchdog stopped is not used again.
    QJSEngine engine;
    const ScriptLimits limits(engine);
    ScriptResult result(engine);
    QVariant value;
    {
        const ScriptWatch watch(engine, scriptTimeLimitMsecs);
        if (!watch.isWatched()) {
            qWarning("eval: No watchdog thread to stop the script; it was not run");
            return QVariant();
        }
        value = result.convert(engine.evaluate(text, QString(), 1));
    }
    if (engine.isInterrupted()) {
        qWarning("eval: The script ran past its time limit of %d ms and was stopped",
                 scriptTimeLimitMsecs);
        return QVariant();
    }
    const QString refusal = limits.refusal();
    if (!refusal.isEmpty()) {
        qWarning("eval: %s, beyond the limit of %d characters, elements or bytes; refused",
                 qPrintable(refusal), ScriptLimits::sizeLimit);
        return QVariant();
    }
    if (result.refusal() == ScriptResult::TooDeep) {
        qWarning("eval: The result nests arrays or objects deeper than the limit of %d levels; "
                 "refused",
                 resultDepthLimit);
    } else if (result.refusal() == ScriptResult::TooManyValues) {
        qWarning("eval: The result holds more than the limit of %d values; refused",
                 resultValueLimit);
    }
    return value;
}
