// SPDX-License-Identifier: MIT
#include "threadconnection_p.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>

namespace {

struct Registration
{
    QThread *owner = nullptr;
    quint64 generation = 0;
    // The file as resolved when the name was registered.
    QString path;
    bool opened = false;
};

struct Registry
{
    QMutex mutex;
    QHash<QString, Registration> registrations;
    quint64 lastGeneration = 0;
};

// Made when the library is loaded, as are Qt's own dictionary of connections and its invalid
// connection by their first use here: all are destroyed after every static object of the
// application, which may still use the settings when it is destroyed. Made on first use, they
// would be destroyed before every object made before that.
Registry registry;
const bool sqlStaticsMade = (QSqlDatabase::contains(QString()), QSqlDatabase().isValid(), true);

// The clones one thread has made, removed with the thread.
class ThreadClones
{
public:
    ThreadClones() = default;
    ~ThreadClones()
    {
        for (const Clone &clone : qAsConst(m_clones))
            QSqlDatabase::removeDatabase(clone.name);
    }
    Q_DISABLE_COPY(ThreadClones)

    // The clone of name made from its registration.
    QString cloneOf(const QString &name, const Registration &registration)
    {
        Clone &clone = m_clones[name];
        if (clone.generation != registration.generation) {
            if (clone.name.isEmpty())
                clone.name
                    = QStringLiteral("%1#%2").arg(name).arg(nextNumber.fetchAndAddRelaxed(1));
            else
                QSqlDatabase::removeDatabase(clone.name);
            QSqlDatabase::cloneDatabase(name, clone.name).setDatabaseName(registration.path);
            clone.generation = registration.generation;
        }
        return clone.name;
    }

private:
    struct Clone
    {
        QString name;
        quint64 generation = 0;
    };
    QHash<QString, Clone> m_clones;
    static QAtomicInteger<quint64> nextNumber;
};

QAtomicInteger<quint64> ThreadClones::nextNumber;

QThreadStorage<ThreadClones *> threadClones;

// The file SQLite opens for fileName now, so that it is the same file later, whatever the
// current directory is then. The names SQLite gives a meaning of its own stay as they are.
QString resolved(const QString &fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String(":memory:"))
        return fileName;
    return QFileInfo(fileName).absoluteFilePath();
}

// Opens a connection of the library's own. Its freed pages keep nothing of a removed or replaced
// setting, whatever SQLite the platform has: not every build erases them by default.
bool openErasingFreedPages(QSqlDatabase &db)
{
    if (!db.open())
        return false;
    QSqlQuery(db).exec(QStringLiteral("pragma secure_delete = on"));
    return true;
}

// QSqlDatabase::database() warns through the message handler when it cannot open the file. A
// connection that is opened again (the application closed it) opens the file resolved when it
// was registered, not one of the directory the process is in now.
QSqlDatabase openedQuietly(const QString &name, const QString &path)
{
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen()) {
        if (resolved(db.databaseName()) != path)
            db.setDatabaseName(path);
        openErasingFreedPages(db);
    }
    return db;
}

} // namespace

QSqlDatabase ThreadConnection::registerAndOpen(const QString &name, const QString &fileName)
{
    const QString path = resolved(fileName);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(fileName);
    const bool opened = openErasingFreedPages(db);
    QMutexLocker locker(&registry.mutex);
    registry.registrations.insert(
        name, { QThread::currentThread(), ++registry.lastGeneration, path, opened });
    return db;
}

QSqlDatabase ThreadConnection::forCurrentThread(const QString &name)
{
    Registration registration;
    {
        QMutexLocker locker(&registry.mutex);
        registration = registry.registrations.value(name);
    }
    if (registration.generation == 0) {
        // Not the library's: opened as the application registered it.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isOpen())
            db.open();
        return db;
    }
    if (registration.owner == QThread::currentThread())
        return openedQuietly(name, registration.path);

    if (!threadClones.hasLocalData())
        threadClones.setLocalData(new ThreadClones);
    return openedQuietly(threadClones.localData()->cloneOf(name, registration), registration.path);
}

bool ThreadConnection::openedWhenRegistered(const QString &name)
{
    QMutexLocker locker(&registry.mutex);
    return registry.registrations.value(name).opened;
}
