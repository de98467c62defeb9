#pragma once

#include "main_window/dev_setup/dev_setup_model.h"

#include <QAbstractButton>
#include <QFrame>

#include <functional>

class QVariantAnimation;
class QVBoxLayout;

namespace quorrel::core {
class ClampedText;
}

namespace quorrel::main_window {

class AssetOrIcon;

// Builds the strip a card shows while its tool has a task in the install queue; it gets the
// card's model (status and task state) and must be SetupToolCard::stripHeight high.
using SetupQueueStripFactory = std::function<QWidget *(const ToolCardModel &card, QWidget *parent)>;

struct SetupToolCardActions
{
    // The strip's tap: install, update, start, explain or show what is missing.
    std::function<void(const workspace::DeveloperToolStatus &)> install;
    // The gear: the tool's settings.
    std::function<void(const workspace::DeveloperToolStatus &)> showSettings;
    // Empty: a plain strip with the queue state.
    SetupQueueStripFactory queueStrip;
};

// A full-width strip of the card's foot that takes taps, with a short ink flash when pressed;
// also the strip of an attention state that takes none.
class ToolActionStrip final : public QAbstractButton
{
    Q_OBJECT
public:
    ToolActionStrip(const ToolStripModel &strip, QWidget *parent = nullptr);
    ~ToolActionStrip() override;

    const ToolStripModel &strip() const { return m_strip; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ToolStripModel m_strip;
    QVariantAnimation *m_ink;
    qreal m_inkLevel = 0;
};

// The installed state: a pill as wide as its content.
class ToolStatusPill final : public QWidget
{
    Q_OBJECT
public:
    ToolStatusPill(const ToolStripModel &strip, QWidget *parent = nullptr);
    const ToolStripModel &strip() const { return m_strip; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ToolStripModel m_strip;
};

// One developer tool: its picture, name and settings button above the strip that fits its
// state. Exactly 116 high; the section sets its width. setModel() builds its content anew.
class SetupToolCard final : public QFrame
{
    Q_OBJECT
public:
    static constexpr int cardHeight = 116;
    static constexpr int stripHeight = 34;

    SetupToolCard(ToolCardModel model, SetupToolCardActions actions, QWidget *parent = nullptr);
    ~SetupToolCard() override;

    const ToolCardModel &model() const { return m_model; }
    void setModel(ToolCardModel model);
    // How often the content was built, the first time included.
    int buildCount() const { return m_buildCount; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    QWidget *buildStrip();
    void applyColors();

    ToolCardModel m_model;
    SetupToolCardActions m_actions;
    QWidget *m_content = nullptr;
    AssetOrIcon *m_picture = nullptr;
    core::ClampedText *m_name = nullptr;
    int m_buildCount = 0;
};

} // namespace quorrel::main_window
