// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class AppState;
class LinkButton;
class SectionLabel;

/// The stem section's title with the "All" · "None" links: "All" selects every available kind,
/// "None" leaves only "other", which every separation produces. Main thread only.
class StemHeaderRowView : public QWidget
{
    Q_OBJECT

public:
    explicit StemHeaderRowView(AppState* state, QWidget* parent = nullptr);

    SectionLabel* title() const { return m_title; }
    LinkButton* allLink() const { return m_allLink; }
    LinkButton* noneLink() const { return m_noneLink; }

private:
    void refreshTexts();

    AppState* m_state;
    SectionLabel* m_title;
    LinkButton* m_allLink;
    LinkButton* m_noneLink;
};
