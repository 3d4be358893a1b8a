// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/settings/PythonPathCheck.h"

#include <QWidget>

class QLabel;
class SymbolView;

/// The line under the interpreter path: the automatic search in grey, or a green tick with
/// "Path looks valid", or a red cross with "Path not found or not executable". Main thread only.
class PathStatusLine : public QWidget
{
    Q_OBJECT

public:
    explicit PathStatusLine(QWidget* parent = nullptr);

    PythonPathCheck::Status status() const { return m_status; }
    void setStatus(PythonPathCheck::Status status);
    QString text() const;

private:
    PythonPathCheck::Status m_status = PythonPathCheck::Status::autoDetect;
    SymbolView* m_symbol;
    QLabel* m_text;
};
