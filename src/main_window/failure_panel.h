#pragma once

#include <QWidget>

#include <functional>

namespace quorrel::main_window {

// What the workspace sections show when no snapshot could be loaded: the failure's title and
// body, the failure's text when it has one, and the buttons to reload or to sign in again.
class FailurePanel final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maximumWidth = 560;

    FailurePanel(const QString &errorText, std::function<void()> reload,
                 std::function<void()> goToLogin, QWidget *parent = nullptr);
    ~FailurePanel() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QWidget *m_errorBox = nullptr;
};

} // namespace quorrel::main_window
