// SPDX-License-Identifier: MIT
#ifndef SCRIPTLIMITS_P_H
#define SCRIPTLIMITS_P_H

#include <QJSValue>
#include <QString>

class QJSEngine;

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

    // Installs the guards in engine, before any script runs in it.
    explicit ScriptLimits(QJSEngine &engine);

    // After the script ran: empty when nothing was refused, else what was asked for, e.g.
    // "String.prototype.repeat asked for 1073741824".
    QString refusal() const;

private:
    QJSValue m_refusal;
};

#endif // SCRIPTLIMITS_P_H
