#error "nolvaris_core is GUI-free: widgets, views and printing belong in nolvaris_ui (src/<x>/views/)"
