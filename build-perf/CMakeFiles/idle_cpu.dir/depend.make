# Empty dependencies file for idle_cpu.
# This may be replaced when dependencies are built.
