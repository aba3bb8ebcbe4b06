namespace plovix {}
