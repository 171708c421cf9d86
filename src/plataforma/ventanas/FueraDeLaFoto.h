#pragma once

#include <QPointer>
#include <QWindow>
#include <cstdint>
#include <utility>
#include <vector>

// The program's own windows kept out of a picture of the screen that the desktop takes for us
// (the Screenshot portal of a Wayland session, which shows the screen as its compositor paints
// it). Each shown window is made wholly transparent, still mapped where it stands, so that the
// window manager neither moves, restacks nor refocuses anything; when the object goes, every
// window gets its own opacity back, however the picture went.
class FueraDeLaFoto {
public:
    FueraDeLaFoto();
    ~FueraDeLaFoto();
    FueraDeLaFoto(const FueraDeLaFoto&) = delete;
    FueraDeLaFoto& operator=(const FueraDeLaFoto&) = delete;

    // Whether the window manager has taken the change in, so that the compositor's next frame
    // leaves the windows out: it has answered a question asked after the change (the frame
    // extents of a window of ours, which an EWMH manager answers in turn). True at once where
    // no such manager runs or nothing was hidden. Each call asks the X server once.
    bool asentado();

    // How many windows were made transparent.
    size_t ocultas() const { return ventanas_.size(); }

private:
    std::vector<std::pair<QPointer<QWindow>, qreal>> ventanas_;
    uint32_t testigo_ = 0;  // the window whose frame extents were asked for; 0: no question
};
