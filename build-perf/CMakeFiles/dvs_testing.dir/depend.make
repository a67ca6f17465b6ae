# Empty dependencies file for dvs_testing.
# This may be replaced when dependencies are built.
