# Empty compiler generated dependencies file for echo_latency.
# This may be replaced when dependencies are built.
