"""Python tools of tolvena."""
