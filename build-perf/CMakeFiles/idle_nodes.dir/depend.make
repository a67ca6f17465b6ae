# Empty dependencies file for idle_nodes.
# This may be replaced when dependencies are built.
