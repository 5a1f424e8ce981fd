// Where the main window offers its About entry outside Windows: in a menu of its own at a right click.
#include <QContextMenuEvent>
#include <QMenu>

#include "main_settings_window.hpp"

namespace zirkconf::ui {

void MainSettingsWindow::contextMenuEvent(QContextMenuEvent* event) {
    aboutMenu_->popup(event->globalPos());
    event->accept();
}

}  // namespace zirkconf::ui
