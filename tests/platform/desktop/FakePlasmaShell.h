#pragma once

// A stand-in for the Plasma shell's scripting interface (org.kde.PlasmaShell on /PlasmaShell): it records every
// script it is given and answers with the text a test sets, or with a D-Bus error. It runs on a thread of its own,
// so that a caller blocked on its answer on the main thread still gets one.

#include <QDBusConnection>
#include <QDBusContext>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

namespace nookery::test {

class FakePlasmaShell : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.PlasmaShell")
public:
    FakePlasmaShell() {
        thread_.start();
        moveToThread(&thread_);
    }
    ~FakePlasmaShell() override {
        thread_.quit();
        thread_.wait();
    }

    bool start(QDBusConnection connection) {
        return connection.registerObject(QStringLiteral("/PlasmaShell"), this, QDBusConnection::ExportAllSlots) &&
               connection.registerService(QStringLiteral("org.kde.plasmashell"));
    }

    void answerWith(const QString& printed, const QString& errorName = {}) {
        QMutexLocker lock(&mutex_);
        answer_ = printed;
        errorName_ = errorName;
    }
    QStringList scripts() const {
        QMutexLocker lock(&mutex_);
        return scripts_;
    }

public slots:
    QString evaluateScript(const QString& script) {
        QMutexLocker lock(&mutex_);
        scripts_ << script;
        if (!errorName_.isEmpty()) {
            sendErrorReply(errorName_, answer_);
            return {};
        }
        return answer_;
    }

private:
    QThread thread_;
    mutable QMutex mutex_;
    QStringList scripts_;
    QString answer_;
    QString errorName_;
};

}  // namespace nookery::test
