#!/usr/bin/env python3
"""Draws the station's skin (UI_S), splash and icons into the given program folder."""
import sys
