int unused_builders;
