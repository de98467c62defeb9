#pragma once

#include <QWidget>

#include <functional>

namespace quorrel::engine {

// The widget the application fills. It keeps its children filling it and produces frames: a
// frame is either a real paint while the window is on screen, or, while it is hidden (Qt paints
// nothing then), a render of the widget tree into an image of its own.
class EngineView final : public QWidget
{
public:
    // onFrame runs after every frame that someone waits for (see setFrameWanted).
    explicit EngineView(std::function<void()> onFrame);
    ~EngineView() override;

    // Makes a frame on the next turn of the event loop; several requests make one frame.
    void requestFrame();
    // While wanted, real paints of the view count as frames; otherwise nobody is told.
    void setFrameWanted(bool wanted);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void produceFrame();
    void renderOffScreen();
    void frameDone();
    void fillWithChildren();
    bool isOnScreen() const;

    std::function<void()> m_onFrame;
    bool m_frameQueued = false;
    bool m_frameWanted = false;
    bool m_rendering = false;
    bool m_frameDoneQueued = false;
};

} // namespace quorrel::engine
