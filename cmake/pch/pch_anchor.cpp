// The one source of each precompiled-header target: the header is compiled beside it.
