// SPDX-License-Identifier: MIT
#ifndef SCRIPTGATE_P_H
#define SCRIPTGATE_P_H

#include <QtGlobal>

// The script engine must not be made without the application object, nor outlive it unstopped.
// A pass, held for the whole of an evaluation, is open while the application object lives and
// is not being destroyed: the object's destruction first stops every running script, then waits
// for the passes held, then closes the gate, and a pass asked for meanwhile waits for it to close.
class ScriptPass
{
public:
    ScriptPass();
    ~ScriptPass();

    bool isOpen() const { return m_open; }

private:
    Q_DISABLE_COPY(ScriptPass)
    bool m_open = false;
};

#endif // SCRIPTGATE_P_H
