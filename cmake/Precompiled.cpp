// The one unit of a target that only makes a precompiled header for the test executables to share.
