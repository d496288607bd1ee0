#!/usr/bin/perl
# Writes geoip-cn-private.mmdb, the stand-in GeoIP database the interface installs: the
# private and local networks, marked as country "PRIVATE". Needs libmaxmind-db-writer-perl.
use strict;
use warnings;
use File::Basename qw(dirname);
use MaxMind::DB::Writer::Tree;

my %types = (country => 'map', iso_code => 'utf8_string');
my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version            => 6,
    record_size           => 24,
    database_type         => 'Kelvra-Country',
    languages             => ['en'],
    description           => { en => 'Kelvra stand-in country database' },
    map_key_type_callback => sub { $types{ $_[0] } },
    alias_ipv6_to_ipv4    => 1,
    remove_reserved_networks => 0,
);
for my $net ('10.0.0.0/8', '172.16.0.0/12', '192.168.0.0/16', '127.0.0.0/8', 'fc00::/7') {
    $tree->insert_network($net, { country => { iso_code => 'PRIVATE' } });
}
my $out = dirname(__FILE__) . '/geoip-cn-private.mmdb';
open my $fh, '>:raw', $out or die "cannot write $out: $!";
$tree->write_tree($fh);
close $fh;
