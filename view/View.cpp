// The drawing view.
