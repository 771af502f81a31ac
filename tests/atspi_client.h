// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace testing_support {

// The accessibility bus of the session, as its launcher names it; empty where there is none.
inline QString accessibility_bus() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().toString();
}

// A screen reader's calls to this process, made as one makes them: from another thread, over a
// connection of its own to the accessibility bus, each waiting for its answer. Round after
// round it walks the application's objects from the top, asking each its role, name, state and
// children, and a text its length, caret and first characters, `calls` calls a round, until it
// goes. What it measures is for reports only.
class AccessibilityClient {
public:
    struct Answers {
        int calls = 0;
        int failed = 0;
        // Calls answered while `during` held, how long they took together, and the slowest.
        int during = 0;
        qint64 during_ns = 0;
        qint64 slowest_during_ns = 0;
        // The others.
        qint64 other_ns = 0;
    };

    // `during` is asked from the client's thread as each answer comes.
    AccessibilityClient(QString bus, QString application, int calls, std::function<bool()> during)
        : bus_(std::move(bus)), application_(std::move(application)), calls_(calls),
          during_(std::move(during)) {
        thread_ = QThread::create([this] { Run(); });
        thread_->start();
    }
    ~AccessibilityClient() {
        stop_ = true;
        thread_->wait();
        delete thread_;
    }
    AccessibilityClient(const AccessibilityClient&) = delete;
    AccessibilityClient& operator=(const AccessibilityClient&) = delete;

    // Whether the client has found the application and made a first round.
    bool Ready() const { return ready_; }

    Answers Seen() const {
        const std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    struct Object {
        QString service;
        QString path;
    };

    void Run() {
        const QString name = QStringLiteral("accessibility client %1").arg(quintptr(this));
        {
            QDBusConnection connection = QDBusConnection::connectToBus(bus_, name);
            if (connection.isConnected()) {
                if (const auto root = Find(connection)) {
                    while (!stop_)
                        Round(connection, *root);
                }
            }
        }
        QDBusConnection::disconnectFromBus(name);
    }

    // The application's root, among those the registry knows, by its name.
    std::optional<Object> Find(QDBusConnection& connection) {
        for (int tries = 0; tries < 100 && !stop_; ++tries) {
            const QDBusMessage reply = Call(connection,
                                            {QStringLiteral("org.a11y.atspi.Registry"),
                                             QStringLiteral("/org/a11y/atspi/accessible/root")},
                                            QStringLiteral("org.a11y.atspi.Accessible"),
                                            QStringLiteral("GetChildren"), {}, false);
            for (const Object& child : Objects(reply))
                if (Property(connection, child, QStringLiteral("org.a11y.atspi.Accessible"),
                             QStringLiteral("Name"), false)
                        .toString() == application_)
                    return child;
            QThread::msleep(100);
        }
        return std::nullopt;
    }

    void Round(QDBusConnection& connection, const Object& root) {
        const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
        const QString text = QStringLiteral("org.a11y.atspi.Text");
        int made = 0;
        std::deque<Object> next;
        while (made < calls_ && !stop_) {
            // A window of fewer objects is walked again.
            if (next.empty())
                next.push_back(root);
            const Object o = next.front();
            next.pop_front();
            const QDBusMessage role = Call(connection, o, accessible, QStringLiteral("GetRole"));
            (void)Property(connection, o, accessible, QStringLiteral("Name"));
            (void)Call(connection, o, accessible, QStringLiteral("GetState"));
            made += 3;
            // A text, an entry: its length, its caret and what it starts with.
            const uint r = role.arguments().isEmpty() ? 0 : role.arguments().constFirst().toUInt();
            if (r == 61 || r == 79) {
                const int length =
                    Property(connection, o, text, QStringLiteral("CharacterCount")).toInt();
                (void)Call(connection, o, text, QStringLiteral("GetCaretOffset"));
                (void)Call(connection, o, text, QStringLiteral("GetText"),
                           {0, std::min(length, 80)});
                made += 3;
            }
            const int children =
                Property(connection, o, accessible, QStringLiteral("ChildCount")).toInt();
            ++made;
            for (int i = 0; i < children && made < calls_ && !stop_; ++i, ++made) {
                const QDBusMessage child =
                    Call(connection, o, accessible, QStringLiteral("GetChildAtIndex"), {i});
                const auto found = Objects(child);
                next.insert(next.end(), found.begin(), found.end());
            }
        }
        ready_ = true;
    }

    QVariant Property(QDBusConnection& connection, const Object& o, const QString& interface,
                      const QString& name, bool counted = true) {
        const QDBusMessage reply =
            Call(connection, o, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {interface, name}, counted);
        if (reply.arguments().isEmpty())
            return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    QDBusMessage Call(QDBusConnection& connection, const Object& o, const QString& interface,
                      const QString& method, const QList<QVariant>& arguments = {},
                      bool counted = true) {
        QDBusMessage call = QDBusMessage::createMethodCall(o.service, o.path, interface, method);
        call.setArguments(arguments);
        QElapsedTimer took;
        took.start();
        QDBusMessage reply = connection.call(call, QDBus::Block, 30000);
        const qint64 ns = took.nsecsElapsed();
        if (counted) {
            const bool during = during_();
            const std::lock_guard lock(mutex_);
            ++answers_.calls;
            if (reply.type() != QDBusMessage::ReplyMessage)
                ++answers_.failed;
            if (during) {
                ++answers_.during;
                answers_.during_ns += ns;
                answers_.slowest_during_ns = std::max(answers_.slowest_during_ns, ns);
            } else {
                answers_.other_ns += ns;
            }
        }
        return reply;
    }

    // The objects an answer names: one (so), or an array of them.
    static QList<Object> Objects(const QDBusMessage& reply) {
        QList<Object> objects;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return objects;
        const auto read_one = [&](const QDBusArgument& argument) {
            Object o;
            QDBusObjectPath path;
            argument.beginStructure();
            argument >> o.service >> path;
            argument.endStructure();
            o.path = path.path();
            objects.push_back(o);
        };
        const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
        if (argument.currentType() == QDBusArgument::ArrayType) {
            argument.beginArray();
            while (!argument.atEnd())
                read_one(argument);
            argument.endArray();
        } else {
            read_one(argument);
        }
        return objects;
    }

    QString bus_;
    QString application_;
    int calls_;
    std::function<bool()> during_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ready_{false};
    mutable std::mutex mutex_;
    Answers answers_;
    QThread* thread_ = nullptr;
};

} // namespace testing_support
