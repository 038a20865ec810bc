# Windows of this area in kavor_ui.
