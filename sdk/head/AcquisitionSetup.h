// The record of what an acquisition is made with, one per head controller; the spooler controls
// and file writers copy it. Minimal form: the acquisition set-up code brings its fields.
#pragma once

class TAcquisitionSetup {};
