# Empty dependencies file for dvs.
# This may be replaced when dependencies are built.
