// SPDX-License-Identifier: MIT
#ifndef SCRIPTLIMITS_P_H
#define SCRIPTLIMITS_P_H

#include <QJSValue>
#include <QObject>
#include <QString>

class QJSEngine;

// What the guards cannot ask of the script language itself: whether an object is an array of the
// engine's own, not a proxy that answers as one (Array.isArray says true of both).
// Made a child of the engine, which it lives as long as: the engine would delete one without a
// parent.
class ScriptKinds : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE bool isOwnArray(const QJSValue &value) const { return value.isArray(); }
};

// Limits on what the built-ins of a script engine may be asked to build. Qt's containers abort
// the process when an allocation fails, and the engine does not survive an exception thrown
// through it, so a string or array too large must be refused before the built-in runs: the
// engine's own functions are replaced by ones that check the size first and throw a RangeError
// instead, out of the script's reach to undo.
class ScriptLimits
{
public:
    // The most characters, elements or bytes a guarded built-in may make: far beyond any
    // laboratory's expression, and far below what the engine and the memory take.
    static constexpr int sizeLimit = 1 << 24;
    // The deepest a built-in that recurses natively may go: groups of a regular expression inside
    // one another, arrays and objects JSON.stringify writes, proxies of proxies, functions bound
    // from bound ones. As deep as the result may nest, and a small part of the stack eval gives
    // the engine.
    static constexpr int depthLimit = 1024;
    // The most values a built-in may make one at a time (a key of each element, a part of each
    // separator): as many as a result may hold.
    static constexpr int valueLimit = 100000;

    // Installs the guards in engine, before any script runs in it.
    explicit ScriptLimits(QJSEngine &engine);

    // Empty when the guards are in place, else why not: no script may then run in the engine.
    QString installError() const { return m_installError; }

    // After the script ran: empty when nothing was refused, else the first request refused, e.g.
    // "String.prototype.repeat asked for 1073741824, beyond the limit of 16777216 characters,
    // elements or bytes".
    QString refusal() const;

private:
    QJSValue m_refusal;
    QString m_installError;
};

#endif // SCRIPTLIMITS_P_H
