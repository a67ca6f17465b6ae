# Empty dependencies file for dvs_core.
# This may be replaced when dependencies are built.
