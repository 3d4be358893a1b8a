# placeholder, replaced by the separation script
