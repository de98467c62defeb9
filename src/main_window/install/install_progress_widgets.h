#pragma once

#include "workspace/install_progress.h"

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace quorrel::core {
class AppColorPalette;
class ProgressSpinner;
class ShownPhaseLoop;
} // namespace quorrel::core

namespace quorrel::main_window {

// How many of the steps are done, failed or skipped, in whole percent (halves away from zero);
// 0 without steps.
int installProgressPercent(const QList<workspace::InstallProgressStep> &steps);
// The same share as a fraction of 1, not rounded.
double installProgressFraction(const QList<workspace::InstallProgressStep> &steps);

// A thin rounded bar in the primary colour on the muted surface: filled to a fraction, or while
// indeterminate a sliding segment that moves only while shown.
class LinearProgressBar final : public QWidget
{
    Q_OBJECT
public:
    explicit LinearProgressBar(int height, QWidget *parent = nullptr);
    ~LinearProgressBar() override;

    // None: indeterminate.
    void setFraction(std::optional<double> fraction);
    std::optional<double> fraction() const { return m_fraction; }
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<double> m_fraction;
    qreal m_phase = 0;
    core::ShownPhaseLoop *m_loop;
};

// Three primary dots that grow one after another: work with nothing to show yet.
class StaggeredDots final : public QWidget
{
    Q_OBJECT
public:
    explicit StaggeredDots(int size, QWidget *parent = nullptr);
    ~StaggeredDots() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
    qreal m_phase = 0;
    core::ShownPhaseLoop *m_loop;
};

// The small marks of states that the icon set has no icon for, drawn in one colour.
enum class StatusMarkKind {
    threeDots,
    checkCircle,
    errorMark,
    crossCircle,
    emptyCircle,
    minusCircle,
    stop, // a square in a circle
};

void paintStatusMark(QPainter &painter, const QRectF &box, StatusMarkKind kind,
                     const QColor &color);

class StatusMark final : public QWidget
{
    Q_OBJECT
public:
    StatusMark(StatusMarkKind kind, int size, QWidget *parent = nullptr);
    void setMark(StatusMarkKind kind, const QColor &color);
    StatusMarkKind kind() const { return m_kind; }
    const QColor &color() const { return m_color; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StatusMarkKind m_kind;
    int m_size;
    QColor m_color;
};

// A status text in its colour on a fill of the same colour at 14 %.
class StatusPill final : public QWidget
{
    Q_OBJECT
public:
    explicit StatusPill(QWidget *parent = nullptr);
    void setStatus(const QString &text, const QColor &color);
    const QString &text() const { return m_text; }
    const QColor &color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};

// One line of an install log: a record's message and state.
struct InstallLogLine
{
    QString message;
    workspace::DeveloperToolInstallState state = workspace::DeveloperToolInstallState::running;
};

// The lines of a log, appended one at a time; rows already there stay as they are.
class InstallLogModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void append(InstallLogLine line);
    const InstallLogLine &line(int row) const { return m_lines.at(row); }
    int count() const { return int(m_lines.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<InstallLogLine> m_lines;
};

// The mark and colour of a log line's state.
struct InstallLogMark
{
    StatusMarkKind kind;
    QColor color;
};
using InstallLogMarkFor = std::function<InstallLogMark(workspace::DeveloperToolInstallState state,
                                                       const core::AppColorPalette &colors)>;

// A box at most 280 high with the scrolling lines, 8 apart, each a 16-point mark and the message
// in small secondary text. Only the rows in view are painted, so a long log stays cheap.
class InstallLogView final : public QListView
{
    Q_OBJECT
public:
    static constexpr int maximumBoxHeight = 280;

    InstallLogView(InstallLogMarkFor markFor, QWidget *parent = nullptr);
    ~InstallLogView() override;

    InstallLogModel &lines() { return *m_model; }
    void append(InstallLogLine line);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    InstallLogMark markOf(workspace::DeveloperToolInstallState state) const;

private:
    class Delegate;
    void fitHeight();

    InstallLogModel *m_model;
    InstallLogMarkFor m_markFor;
    int m_shownHeight = 0;
};

// The bar of the steps' share and its percentage label.
class InstallProgressHeader final : public QWidget
{
    Q_OBJECT
public:
    explicit InstallProgressHeader(QWidget *parent = nullptr);
    void setSteps(const QList<workspace::InstallProgressStep> &steps);
    QString percentText() const;
    LinearProgressBar *bar() const { return m_bar; }

private:
    LinearProgressBar *m_bar;
    QLabel *m_percent;
};

// One step: its label, its status text and a 20-point mark; a pending step is drawn faded.
class InstallProgressStepRow final : public QWidget
{
    Q_OBJECT
public:
    InstallProgressStepRow(const workspace::InstallProgressStep &step, bool divider,
                           QWidget *parent = nullptr);
    const workspace::InstallProgressStep &step() const { return m_step; }
    QString statusText() const;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColors();

    workspace::InstallProgressStep m_step;
    bool m_divider;
    QLabel *m_label;
    QLabel *m_status;
    StatusMark *m_mark = nullptr;
    core::ProgressSpinner *m_spinner = nullptr;
};

// The label's text colour, kept across the style sheet's repolish.
void setLabelColor(QLabel *label, const QColor &color);

} // namespace quorrel::main_window
