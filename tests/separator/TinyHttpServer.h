// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

/// An HTTP/1.0 server on 127.0.0.1 for download tests, served by the test's own event loop:
/// each path answers with a status and a body; a "stalling" path sends half its body and then
/// nothing more, holding the connection open. An answer may leave out its length (the body
/// then ends with the connection) or send the client on to `location`.
class TinyHttpServer : public QObject
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        bool stall = false;
        bool announceLength = true;
        QByteArray location = {};
    };

    TinyHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }

    void serve(const QString& path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    QString root() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    int requests() const { return m_requests; }

private:
    void answer(QTcpSocket* socket)
    {
        m_request[socket] += socket->readAll();
        const QByteArray& request = m_request[socket];
        if (!request.contains("\r\n\r\n"))
            return;
        ++m_requests;
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        const Answer found = m_answers.value(path, Answer {404, "not here"});
        QByteArray head = "HTTP/1.0 " + QByteArray::number(found.status)
            + (found.status == 200        ? " OK"
                    : found.status == 302 ? " Found"
                    : found.status == 404 ? " Not Found"
                                          : " Internal Server Error")
            + "\r\n";
        if (found.announceLength)
            head += "Content-Length: " + QByteArray::number(found.body.size()) + "\r\n";
        if (!found.location.isEmpty())
            head += "Location: " + found.location + "\r\n";
        head += "\r\n";
        socket->write(head);
        if (found.stall) {
            socket->write(found.body.left(found.body.size() / 2));
            return;
        }
        socket->write(found.body);
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
            if (socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QMap<QString, Answer> m_answers;
    QMap<QTcpSocket*, QByteArray> m_request;
    int m_requests = 0;
};
