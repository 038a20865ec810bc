# Files of this area in kavor_core.
