#!/usr/bin/perl
# perl pe-load-config.pl NM PROGRAM
# Points a linked Windows program's load-config data directory at its _load_config_used object.
# GNU ld before 2.42 links that object but leaves the directory empty, and the loader reads the
# structure only through the directory. The symbol's address comes from NM; the size is the
# structure's own first field. Idempotent; fails when the symbol or its section is missing.
use strict;
use warnings;

my ($nm, $program) = @ARGV;
die "usage: pe-load-config.pl NM PROGRAM\n" unless defined $program;

open(my $fh, '+<:raw', $program) or die "cannot open $program: $!\n";
my $image = do { local $/; <$fh> };

sub u16 { unpack('v', substr($image, $_[0], 2)) }
sub u32 { unpack('V', substr($image, $_[0], 4)) }

my $pe = u32(0x3c);
die "$program: not a PE image\n" unless substr($image, $pe, 4) eq "PE\0\0";
my $coff = $pe + 4;
my $sections_count = u16($coff + 2);
my $optional_size = u16($coff + 16);
my $optional = $coff + 20;
my $magic = u16($optional);
my ($image_base, $dirs_count, $dirs);
if ($magic == 0x10b) {
  $image_base = u32($optional + 28);
  $dirs_count = u32($optional + 92);
  $dirs = $optional + 96;
} elsif ($magic == 0x20b) {
  $image_base = u32($optional + 24) + u32($optional + 28) * 4294967296;
  $dirs_count = u32($optional + 108);
  $dirs = $optional + 112;
} else {
  die "$program: unknown optional header magic $magic\n";
}
die "$program: no load-config data directory\n" if $dirs_count <= 10;

my $address;
open(my $symbols, '-|', $nm, $program) or die "cannot run $nm: $!\n";
while (my $line = <$symbols>) {
  if ($line =~ /^([0-9a-fA-F]+)\s+\S\s+_?_load_config_used\s*$/) {
    no warnings 'portable';  # 64-bit addresses
    $address = hex($1);
    last;
  }
}
close($symbols);
die "$program: no _load_config_used symbol\n" unless defined $address;
my $rva = $address - $image_base;

my $table = $optional + $optional_size;
my $offset;
for my $i (0 .. $sections_count - 1) {
  my $section = $table + 40 * $i;
  my $virtual_size = u32($section + 8);
  my $virtual_address = u32($section + 12);
  my $raw_size = u32($section + 16);
  my $raw_pointer = u32($section + 20);
  my $size = $virtual_size > $raw_size ? $raw_size : $virtual_size;
  if ($rva >= $virtual_address && $rva + 4 <= $virtual_address + $size) {
    $offset = $raw_pointer + $rva - $virtual_address;
    last;
  }
}
die "$program: _load_config_used is in no section's file data\n" unless defined $offset;
my $size = u32($offset);
die "$program: _load_config_used has no size\n" if $size == 0;

seek($fh, $dirs + 8 * 10, 0) or die "$program: seek: $!\n";
print $fh pack('VV', $rva, $size) or die "$program: write: $!\n";
close($fh) or die "$program: close: $!\n";
