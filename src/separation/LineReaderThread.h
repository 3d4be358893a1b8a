// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/DecodedLine.h"

#include <QMutex>
#include <QObject>
#include <QWaitCondition>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

/// Reads a child's standard output on a thread of its own: the bytes are cut into lines and
/// decoded there, and the lines reach the main thread in order, in batches, so that a child that
/// floods its output costs the main thread only the handling of each line. When the main thread
/// falls behind, the reader stops reading and the child waits on the full pipe.
///
/// Made on the main thread, which receives the lines; the reading thread is internal.
class LineReaderThread
{
public:
    using Handler = std::function<void(DecodedLine&&)>;

    /// `context` lives on the main thread and owns this reader; `handler` gets every line there.
    LineReaderThread(QObject* context, Handler handler);
    /// Stops the thread; lines not yet delivered are dropped.
    ~LineReaderThread();

    /// True when the pipe was made. Main thread.
    bool isValid() const { return m_readEnd >= 0; }
    /// The pipe end the child writes to (it becomes the child's standard output). Main thread.
    int writeEnd() const { return m_writeEnd; }

    /// The child has been started with the write end: close the parent's copy and start reading.
    /// Main thread.
    void start();
    /// The child has exited: read what it wrote and is still in the pipe, stop the thread and hand
    /// every remaining line, the last one without a line feed included, to the handler before
    /// returning. No line is delivered afterwards. Main thread.
    void finish();

private:
    using Batch = std::vector<DecodedLine>;

    void run();
    void publish(Batch&& batch);
    void deliver();

    QObject* m_context; // outlives the thread: it owns this reader
    Handler m_handler;
    int m_readEnd = -1;
    int m_writeEnd = -1;
    int m_wake = -1;
    std::thread m_thread;

    QMutex m_lock;
    QWaitCondition m_drained;
    // Lines travel in the batches they were read in: one hand-over per read, not per line.
    std::deque<Batch> m_queue;
    size_t m_queuedLines = 0;
    // Handled batches go back to the reading thread, which made them, to be freed there: freeing
    // them here would contend for the allocator's lock of that thread on every line.
    std::vector<Batch> m_spent;
    bool m_deliveryPosted = false;
    bool m_stopping = false;

    // Main thread: the batch being handled and the index of its next line.
    Batch m_current;
    size_t m_next = 0;
};
