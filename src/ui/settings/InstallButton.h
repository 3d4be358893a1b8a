// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

class QVariantAnimation;

/// The settings' install button: "Install" with a download symbol, or, while the installer runs,
/// a turning progress ring with "Installing…", disabled. Main thread only.
class InstallButton : public QPushButton
{
    Q_OBJECT

public:
    explicit InstallButton(QWidget* parent = nullptr);

    bool isInstalling() const { return m_installing; }
    void setInstalling(bool installing);

private:
    void showSpinnerFrame(qreal angle);

    bool m_installing = false;
    QVariantAnimation* m_spin;
};
