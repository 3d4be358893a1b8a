// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/LineReaderThread.h"

#include "separation/LineSplitter.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr qsizetype kReadSize = 64 * 1024;
// Lines are handled for at most this long per turn of the main event loop, so that a backlog
// never freezes the interface; the clock is read after every this many lines.
constexpr qint64 kDeliverySliceMs = 5;
constexpr size_t kLinesBetweenClockReads = 64;
// The reader waits when this many lines are waiting for the main thread.
constexpr size_t kMaxQueuedLines = 4000;
// At exit, a grandchild that still writes must not keep the drain going for ever.
constexpr int kMaxDrainReads = 256;

} // namespace

LineReaderThread::LineReaderThread(QObject* context, Handler handler)
    : m_context(context)
    , m_handler(std::move(handler))
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
}

LineReaderThread::~LineReaderThread()
{
    m_handler = nullptr;
    if (m_thread.joinable()) {
        {
            const QMutexLocker locker(&m_lock);
            m_stopping = true;
            m_queue.clear();
            m_queuedLines = 0;
            m_drained.wakeAll();
        }
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    for (int fd : {m_readEnd, m_writeEnd, m_wake}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void LineReaderThread::start()
{
    if (m_writeEnd >= 0) {
        ::close(m_writeEnd);
        m_writeEnd = -1;
    }
    if (m_readEnd >= 0 && !m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void LineReaderThread::finish()
{
    if (m_writeEnd >= 0) {
        ::close(m_writeEnd);
        m_writeEnd = -1;
    }
    if (m_thread.joinable()) {
        {
            const QMutexLocker locker(&m_lock);
            m_stopping = true;
            m_drained.wakeAll();
        }
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    Batch current = std::exchange(m_current, {});
    const size_t next = std::exchange(m_next, 0);
    std::deque<Batch> rest;
    {
        const QMutexLocker locker(&m_lock);
        rest.swap(m_queue);
        m_queuedLines = 0;
    }
    Handler handler = std::exchange(m_handler, nullptr);
    if (handler) {
        for (size_t i = next; i < current.size(); ++i)
            handler(std::move(current[i]));
        for (Batch& batch : rest) {
            for (DecodedLine& line : batch)
                handler(std::move(line));
        }
    }
}

void LineReaderThread::run()
{
    LineSplitter splitter;
    QByteArray buffer(kReadSize, Qt::Uninitialized);
    pollfd fds[2] = {{m_readEnd, POLLIN, 0}, {m_wake, POLLIN, 0}};
    bool open = true;
    while (open) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN)
            break; // stop requested: drain below
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t count = ::read(m_readEnd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            open = false; // every writer has closed the pipe
            break;
        }
        Batch batch;
        splitter.feed(QByteArrayView(buffer.constData(), count),
            [&batch](QByteArrayView line) { batch.push_back(DecodedLine::decode(line)); });
        publish(std::move(batch));
        std::vector<Batch> spent; // freed outside the lock
        {
            // Back-pressure: while the main thread is behind, leave the rest in the pipe.
            QMutexLocker locker(&m_lock);
            while (m_queuedLines >= kMaxQueuedLines && !m_stopping)
                m_drained.wait(&m_lock);
            spent.swap(m_spent);
            if (m_stopping)
                break;
        }
    }

    // What the child wrote before it exited is still in the pipe: read it without waiting.
    if (open) {
        ::fcntl(m_readEnd, F_SETFL, ::fcntl(m_readEnd, F_GETFL) | O_NONBLOCK);
        for (int reads = 0; reads < kMaxDrainReads; ++reads) {
            const ssize_t count = ::read(m_readEnd, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            Batch batch;
            splitter.feed(QByteArrayView(buffer.constData(), count),
                [&batch](QByteArrayView line) { batch.push_back(DecodedLine::decode(line)); });
            publish(std::move(batch));
        }
    }
    Batch last;
    splitter.finish([&last](QByteArrayView line) { last.push_back(DecodedLine::decode(line)); });
    publish(std::move(last));
}

void LineReaderThread::publish(Batch&& batch)
{
    if (batch.empty())
        return;
    const QMutexLocker locker(&m_lock);
    m_queuedLines += batch.size();
    m_queue.push_back(std::move(batch));
    if (!m_deliveryPosted && !m_stopping) {
        m_deliveryPosted = true;
        QMetaObject::invokeMethod(
            m_context, [this] { deliver(); }, Qt::QueuedConnection);
    }
}

void LineReaderThread::deliver()
{
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        if (m_next == m_current.size()) {
            const QMutexLocker locker(&m_lock);
            if (!m_current.empty())
                m_spent.push_back(std::move(m_current));
            m_current = {};
            m_next = 0;
            if (m_queue.empty()) {
                m_deliveryPosted = false;
                return;
            }
            m_current = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedLines -= m_current.size();
            m_drained.wakeAll();
        }
        const size_t end = std::min(m_current.size(), m_next + kLinesBetweenClockReads);
        while (m_next < end) {
            if (!m_handler)
                return;
            // The line stays in its batch, to be freed by the reading thread.
            DecodedLine& line = m_current[m_next++];
            m_handler(std::move(line));
        }
        if (slice.elapsed() >= kDeliverySliceMs) {
            // More later: let the event loop breathe first.
            QMetaObject::invokeMethod(
                m_context, [this] { deliver(); }, Qt::QueuedConnection);
            return;
        }
    }
}
