// Turns a dialog template into widgets on a QDialog.
#pragma once

#include <QFont>
#include <QIcon>

#include <map>
#include <vector>

#include "dialog_template.hpp"

class QButtonGroup;
class QDialog;
class QWidget;

namespace zirkconf::ui {

// Base units of a font as the dialog framework measures them.
BaseUnits DialogBaseUnits(const QFont& font);

// The font a template asks for.
QFont TemplateFont(const DialogTemplate& dialogTemplate);

class BuiltDialog {
public:
    QWidget* Control(int id) const;
    template <class T>
    T* As(int id) const {
        return qobject_cast<T*>(Control(id));
    }
    // The exclusive group a radio button belongs to.
    QButtonGroup* GroupOf(int radioId) const;
    BaseUnits Units() const { return units_; }
    // Every widget made, in template order.
    const std::vector<QWidget*>& Widgets() const { return widgets_; }

private:
    friend BuiltDialog BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate, const QIcon& icon);
    std::map<int, QWidget*> controls_;
    std::map<int, QButtonGroup*> groups_;
    std::vector<QWidget*> widgets_;
    BaseUnits units_{};
};

// Sets the dialog's font, caption and fixed client size, and creates every control at its place.
// Each control with an id gets the object name "ctl<id>", statics without one "static<index>";
// each edit gets the text of the label to its left as accessible name. Template order is the tab
// order; each radio run that starts with a group flag is one exclusive group.
BuiltDialog BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate, const QIcon& icon = QIcon());

}  // namespace zirkconf::ui
